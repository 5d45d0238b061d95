// The short copy with AVX2, and the conversion's loop built with it: this file
// alone is built for processors with AVX2, and recflat runs it only
// where the processor has it. Nothing here but its two entry points may be
// seen from another file, so that no code built for AVX2 stands in for any
// the other scans share.
#include <immintrin.h>

#include "convert.h"
#include "convert_loop.h"
#include "short_piece.h"

namespace avx2_scan {
namespace {

// A chunk of 32, with the same tests as SSE2's chunk of 16.
struct avx2_chunks {
    static constexpr std::size_t chunk_size = 32;
    template <bool exact>
    [[gnu::always_inline]] static unsigned copy_chunk(char* to, const char* text)
    {
        const __m256i lf = _mm256_set1_epi8('\n');
        __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), chunk);
        __m256i found = exact ? _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_setzero_si256()),
                                                _mm256_cmpeq_epi8(chunk, lf))
                              : _mm256_cmpeq_epi8(_mm256_or_si256(chunk, lf), lf);
        return static_cast<unsigned>(_mm256_movemask_epi8(found));
    }
};

[[gnu::always_inline]] inline std::size_t copy_short_avx2(char* to, const char* text,
                                                          std::size_t size)
{
    return copy_short_piece<avx2_chunks>(to, text, size);
}

// Decodes 32 bytes at a time, each sixteen through a gather of the table's
// pairs, packed back into bytes in their order; a byte of more_than_one keeps
// its high bit.
[[gnu::always_inline]] inline bool decode_one_byte_avx2(char* to, const char* text, std::size_t size,
                                                        const one_byte_table& table)
{
    // Two bytes in each lane: gathers are slow on some processors (AMD's Zen
    // 3 here), and this takes half as many as one byte in each would.
    const auto* pairs = reinterpret_cast<const int*>(table.pairs);
    const __m256i pair_bits = _mm256_set1_epi32(0xFFFF);
    for (std::size_t at = 0; at < size; at += 32) {
        auto sixteen = [&](std::size_t from) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + from));
            __m256i lanes = _mm256_i32gather_epi32(pairs, _mm256_cvtepu16_epi32(bytes), 2);
            return _mm256_and_si256(lanes, pair_bits);
        };
        // The pack takes 128-bit halves of each in turn; the permute puts the
        // four eight-byte pieces back in order.
        __m256i chunk = _mm256_permute4x64_epi64(_mm256_packus_epi32(sixteen(0), sixteen(16)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), chunk);
        auto wide = static_cast<std::uint32_t>(_mm256_movemask_epi8(chunk));
        // The bytes past the text's end don't count.
        if (size - at < 32)
            wide &= (std::uint32_t{1} << (size - at)) - 1;
        if (wide)
            return false;
    }
    return true;
}

}  // namespace

std::size_t copy_short(char* to, const char* text, std::size_t size)
{
    return copy_short_avx2(to, text, size);
}

void convert(input_stream& in, text_lines& out, std::int64_t& line_count)
{
    convert_be16<copy_short_avx2>(in, out, line_count);
}

void convert_other(input_stream& in, text_lines& out, std::int64_t& line_count,
                   const record_layout& layout, const code_page* page)
{
    convert_any_layout<copy_short_avx2, decode_one_byte_avx2>(in, out, line_count, layout, page);
}

}  // namespace avx2_scan
