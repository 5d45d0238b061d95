#include "line_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef RECFLAT_AVX2
#include <immintrin.h>
// The C library's header is C with GCC's extensions: clang's C++ takes no _Bool.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#endif

// Eight bytes at a time, in any processor's words. Subtracting 11 from each
// byte sets its high bit only below 11 (where NUL and LF are) or above 0x8A:
// where none is set, the words hold no stop. Otherwise clearing bits 1 and 3
// turns NUL and LF, and only STX and BS besides, into zero bytes, which the
// exact test marks, the lowest of them without fail.
static constexpr std::uint64_t ones = 0x0101010101010101u;
static constexpr std::uint64_t highs = ones * 0x80;

static std::uint64_t load_word(const char* text)
{
    std::uint64_t word;
    std::memcpy(&word, text, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);  // the first byte the lowest
#endif
    return word;
}

static std::uint64_t stops_in(std::uint64_t word)  // bit 8n+7 for byte n
{
    word &= ~(ones * 0x0A);
    return (word - ones) & ~word & highs;
}

// The offset of the first byte in the 16 at text that may stop a line: NUL,
// LF, STX or BS; 16 where none may.
static std::size_t first_maybe_stop(const char* text)
{
    std::uint64_t first = load_word(text), second = load_word(text + 8);
    if ((((first - ones * 11) | (second - ones * 11)) & highs) == 0)
        return 16;
    first = stops_in(first);
    second = stops_in(second);
    if (!(first | second))
        return 16;
    return (first ? __builtin_ctzll(first) : 64 + __builtin_ctzll(second)) / 8;
}

static bool stops(char byte)
{
    return byte == '\0' || byte == '\n';
}

std::size_t copy_plain_words(char* to, const char* text, std::size_t limit)
{
    // Two words at a time, the last of them reaching past the limit.
    for (std::size_t i = 0; i < limit; i += 16) {
        std::memcpy(to + i, text + i, 16);
        std::size_t at = i + first_maybe_stop(text + i);
        if (at == i + 16)
            continue;
        if (at >= limit)
            return limit;
        if (stops(text[at]))
            return at;
        i = at + 1 - 16;  // STX or BS, which are plain: go on after it
    }
    return limit;
}

std::size_t copy_short_words(char* to, const char* text, std::size_t size)
{
    for (std::size_t i = 0;; i += 16) {
        std::memcpy(to + i, text + i, 16);
        std::size_t at = i + first_maybe_stop(text + i);
        if (at >= size)
            return size;
        if (at == i + 16)
            continue;
        if (stops(text[at]))
            return at;
        i = at + 1 - 16;  // STX or BS: go on after it
    }
}

#ifdef __SSE2__
// 32 bytes at a time: two chunks of 16 compared with NUL and LF at once.
std::size_t copy_plain_sse2(char* to, const char* text, std::size_t limit)
{
    const __m128i nul = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    auto copy_chunk = [&](std::size_t at) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), chunk);
        __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(chunk, nul), _mm_cmpeq_epi8(chunk, lf));
        return static_cast<unsigned>(_mm_movemask_epi8(stops));
    };
    // The last two chunks reach past the limit.
    for (std::size_t i = 0; i < limit; i += 32)
        if (unsigned found = copy_chunk(i) | copy_chunk(i + 16) << 16)
            return std::min<std::size_t>(i + __builtin_ctz(found), limit);
    return limit;
}

// The first stop of a short piece from its two words of stops, the last bit of
// the piece counting as one. The first stop is in the low word unless it is
// empty: picked by a mask, as a branch on it would go either way on most text.
[[gnu::always_inline]] static inline std::size_t first_in_piece(std::uint64_t low,
                                                                std::uint64_t high)
{
    high |= std::uint64_t{1} << 63;
    std::uint64_t low_empty = -std::uint64_t{low == 0};
    return (low_empty & 64) + __builtin_ctzll(low | (high & low_empty));
}

// Setting bits 1 and 3 of each byte turns NUL and LF, and only STX and BS
// besides, into LF: one compare a chunk finds them all. The exact test, which
// tells STX and BS apart, runs only when one of them is found. Returns the
// offset of the piece's first stop, its last byte counting as one.
template <bool exact>
[[gnu::always_inline]] inline std::size_t first_stop_short(char* to, const char* text)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul_and_lf_bits = _mm_set1_epi8(0x0A);
    auto stops_in = [&](std::size_t from) {
        std::uint64_t stops = 0;
        for (std::size_t at = 0; at < 64; at += 16) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + from + at), chunk);
            __m128i found = exact ? _mm_or_si128(_mm_cmpeq_epi8(chunk, zero),
                                                 _mm_cmpeq_epi8(chunk, lf))
                                  : _mm_cmpeq_epi8(_mm_or_si128(chunk, nul_and_lf_bits),
                                                   nul_and_lf_bits);
            stops |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(found))} << at;
        }
        return stops;
    };
    return first_in_piece(stops_in(0), stops_in(64));
}

std::size_t copy_short_sse2(char* to, const char* text, std::size_t size)
{
    std::size_t first = first_stop_short<false>(to, text);
    if (first < size && !stops(text[first])) RECFLAT_UNLIKELY
        return first_stop_short<true>(to, text);
    return first;
}
#endif

#ifdef RECFLAT_AVX2
bool avx2_available()
{
#ifdef CPU_FEATURE_ACTIVE
    // As the C library found it when the process started: asking the
    // processor again would take a string of CPUID instructions at each
    // start, and in a virtual machine each is a trap to the hypervisor.
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    return __builtin_cpu_supports("avx2");
#endif
}

// As first_stop_short, in chunks of 32. LF is 0x0A, the bits that the test
// sets: one constant serves both tests.
template <bool exact>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t stops_avx2(char* to,
                                                                             const char* text)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), chunk);
    __m256i found = exact ? _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_setzero_si256()),
                                            _mm256_cmpeq_epi8(chunk, lf))
                          : _mm256_cmpeq_epi8(_mm256_or_si256(chunk, lf), lf);
    return static_cast<unsigned>(_mm256_movemask_epi8(found));
}

template <bool exact>
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t first_stop_short_avx2(
    char* to, const char* text)
{
    std::uint64_t low = stops_avx2<exact>(to, text) | stops_avx2<exact>(to + 32, text + 32) << 32;
    std::uint64_t high = stops_avx2<exact>(to + 64, text + 64) |
                         stops_avx2<exact>(to + 96, text + 96) << 32;
    return first_in_piece(low, high);
}

std::size_t copy_short_avx2(char* to, const char* text, std::size_t size)
{
    std::size_t first = first_stop_short_avx2<false>(to, text);
    if (first < size && !stops(text[first])) RECFLAT_UNLIKELY
        return first_stop_short_avx2<true>(to, text);
    return first;
}
#endif
