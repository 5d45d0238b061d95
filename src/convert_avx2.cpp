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

}  // namespace

std::size_t copy_short(char* to, const char* text, std::size_t size)
{
    return copy_short_avx2(to, text, size);
}

void convert(input_stream& in, text_stream& out, std::int64_t& line_count)
{
    convert_with<copy_short_avx2>(in, out, line_count);
}

}  // namespace avx2_scan
