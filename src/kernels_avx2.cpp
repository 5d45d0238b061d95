// AVX2's kernels, and the conversion's loops built with them: this file alone
// is built for processors with AVX2, and recflat runs it only where the
// processor has it. Nothing here but its entry points (the two loops, and
// its kernels for the tests) may be seen from another file, so that no code
// built for AVX2 stands in for any the other scans share.
#include <immintrin.h>

#include "convert.h"
#include "flatten_loop.h"
#include "kernel_loops.h"
#include "kernels.h"

namespace avx2_scan {
namespace {

struct avx2 {
    using vector = __m256i;
    static constexpr std::size_t size = 32;
    [[gnu::always_inline]] static vector load(const char* text)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    }
    [[gnu::always_inline]] static void store(char* to, vector bytes)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
    }
    [[gnu::always_inline]] static vector splat(char byte) { return _mm256_set1_epi8(byte); }
    [[gnu::always_inline]] static vector equal(vector a, vector b) { return _mm256_cmpeq_epi8(a, b); }
    [[gnu::always_inline]] static vector either(vector a, vector b) { return _mm256_or_si256(a, b); }
    [[gnu::always_inline]] static unsigned mask(vector bytes)
    {
        return static_cast<unsigned>(_mm256_movemask_epi8(bytes));
    }
};

[[gnu::always_inline]] inline std::size_t copy_short_avx2(char* to, const char* text,
                                                          std::size_t size)
{
    return copy_short_piece<avx2>(to, text, size);
}

// Decodes 32 bytes at a time, each sixteen through a gather of the table's
// pairs, packed back into bytes in their order; a byte of more_than_one keeps
// its high bit. Most lines have none, and go in the first loop alone; from a
// byte that has it, the bytes decoded and those of the text part.
[[gnu::always_inline]] inline bool decode_short_avx2(char* to, const char* text, std::size_t& size,
                                                     const one_byte_table& table)
{
    // Two bytes in each lane: gathers are slow on some processors (AMD's Zen
    // 3 here), and this takes half as many as one byte in each would.
    const auto* pairs = reinterpret_cast<const int*>(table.pairs);
    const __m256i pair_bits = _mm256_set1_epi32(0xFFFF);
    // The 32 bytes of text from from, decoded to at; the mask of those that
    // decode into more than one.
    auto decode_32 = [&](std::size_t from, std::size_t at) {
        auto sixteen = [&](std::size_t offset) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from + offset));
            __m256i lanes = _mm256_i32gather_epi32(pairs, _mm256_cvtepu16_epi32(bytes), 2);
            return _mm256_and_si256(lanes, pair_bits);
        };
        // The pack takes 128-bit halves of each in turn; the permute puts the
        // four eight-byte pieces back in order.
        __m256i chunk = _mm256_permute4x64_epi64(_mm256_packus_epi32(sixteen(0), sixteen(16)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), chunk);
        auto wide = static_cast<std::uint32_t>(_mm256_movemask_epi8(chunk));
        // The bytes past the text's end don't count.
        if (size - from < 32)
            wide &= (std::uint32_t{1} << (size - from)) - 1;
        return wide;
    };
    std::size_t from = 0;
    std::uint32_t wide = 0;
    for (; from < size; from += 32)
        if ((wide = decode_32(from, from)))
            break;
    if (!wide)
        return true;
    std::size_t at = from;
    for (;;) {
        std::size_t one_byte = __builtin_ctz(wide);
        from += one_byte;
        at += one_byte;
        decode_wide_byte(to, text, from, at, table);
        while (from < size && !(wide = decode_32(from, at))) {
            std::size_t counted = size - from < 32 ? size - from : 32;
            from += counted;
            at += counted;
        }
        if (from >= size) {
            size = at;
            return false;
        }
    }
}

}  // namespace

std::size_t copy_short(char* to, const char* text, std::size_t size)
{
    return copy_short_avx2(to, text, size);
}

bool decode_short(char* to, const char* text, std::size_t& size, const one_byte_table& table)
{
    return decode_short_avx2(to, text, size, table);
}

void convert(input_stream& in, text_lines& out, std::int64_t& line_count)
{
    convert_be16<copy_short_avx2>(in, out, line_count);
}

void convert_other(input_stream& in, text_lines& out, std::int64_t& line_count,
                   const record_layout& layout, const code_page* page)
{
    convert_any_layout<copy_short_avx2, decode_short_avx2>(in, out, line_count, layout, page);
}

}  // namespace avx2_scan
