// SSE2's kernel: vectors of 16, which every x86-64 processor has.
#include "kernel_loops.h"
#include "kernels.h"

#ifdef RECFLAT_SSE2_SCAN
#include <emmintrin.h>

namespace recflat {

namespace {

// The operations that the shared loop templates are built with here: equal turns each matching
// byte into 0xFF and the others into 0, either joins such results, and mask packs them into bits.
struct sse2 {
    using vector = __m128i;
    static constexpr std::size_t size = 16;
    [[gnu::always_inline]] static vector load(const char* text)
    {
        // The unaligned load, as text may start at any address; all 16 bytes must be readable.
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    }
    [[gnu::always_inline]] static void store(char* to, vector bytes)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
    }
    [[gnu::always_inline]] static vector splat(char byte) { return _mm_set1_epi8(byte); }
    [[gnu::always_inline]] static vector equal(vector a, vector b) { return _mm_cmpeq_epi8(a, b); }
    [[gnu::always_inline]] static vector either(vector a, vector b) { return _mm_or_si128(a, b); }
    // Bit n is byte n's high bit, and bits 16 and up are zero: a match at byte 5 alone gives 0x20.
    [[gnu::always_inline]] static unsigned mask(vector bytes)
    {
        return static_cast<unsigned>(_mm_movemask_epi8(bytes));
    }
};

}  // namespace

std::size_t copy_plain_sse2(char* to, const char* text, std::size_t limit)
{
    return copy_plain_chunks<sse2>(to, text, limit);
}

std::size_t copy_short_sse2(char* to, const char* text, std::size_t size)
{
    return copy_short_piece<sse2>(to, text, size);
}

std::size_t copy_to_lf_sse2(char* to, const char* text, std::size_t limit)
{
    return copy_to_lf_chunks<sse2>(to, text, limit);
}

// This and copy_short below stand in for the portable file's word versions, which are compiled
// only where RECFLAT_SSE2_SCAN is not defined, so the two never clash at link time.
std::size_t copy_plain(char* to, const char* text, std::size_t limit)
{
    return copy_plain_sse2(to, text, limit);
}

std::size_t copy_short(char* to, const char* text, std::size_t size)
{
    return copy_short_sse2(to, text, size);
}

}  // namespace recflat

#endif
