#include "line_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "short_piece.h"

#ifdef RECFLAT_SSE2_SCAN
#include <emmintrin.h>
#endif
#ifdef RECFLAT_WITH_AVX2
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
        if (stops_line(text[at]))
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
        if (stops_line(text[at]))
            return at;
        i = at + 1 - 16;  // STX or BS: go on after it
    }
}

#ifdef RECFLAT_SSE2_SCAN
namespace {

// A chunk of 16. Setting bits 1 and 3 of each byte turns NUL and LF, and only
// STX and BS besides, into LF: one compare a chunk finds them all.
struct sse2_chunks {
    static constexpr std::size_t chunk_size = 16;
    template <bool exact>
    [[gnu::always_inline]] static unsigned copy_chunk(char* to, const char* text)
    {
        const __m128i lf = _mm_set1_epi8('\n');
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chunk);
        __m128i found = exact ? _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_setzero_si128()),
                                             _mm_cmpeq_epi8(chunk, lf))
                              : _mm_cmpeq_epi8(_mm_or_si128(chunk, lf), lf);
        return static_cast<unsigned>(_mm_movemask_epi8(found));
    }
};

}  // namespace

std::size_t copy_plain_sse2(char* to, const char* text, std::size_t limit)
{
    return copy_plain_chunks<sse2_chunks>(to, text, limit);
}

std::size_t copy_short_sse2(char* to, const char* text, std::size_t size)
{
    return copy_short_piece<sse2_chunks>(to, text, size);
}
#endif

#ifdef RECFLAT_WITH_AVX2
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
#endif

const char* scan_missing()
{
#ifdef RECFLAT_AVX2_REQUIRED
    if (!avx2_available())
        return "AVX2";
#endif
    return nullptr;
}
