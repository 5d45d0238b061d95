// AVX2's vectors for the loops of kernel_loops.h, for both files built for
// AVX2 (kernels_avx2.cpp, and kernels_avx512.cpp, whose processors have AVX2
// too). Internal to the file that includes it, as kernel_loops.h is: no copy
// built for one of them can be taken for another's.
#ifndef RECFLAT_KERNEL_AVX2_H
#define RECFLAT_KERNEL_AVX2_H

#include <immintrin.h>

#include <cstddef>

namespace recflat {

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

}  // namespace

}  // namespace recflat

#endif
