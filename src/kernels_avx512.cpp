// AVX-512's decoder of short lines and encoder of the way back (with VBMI
// and VBMI2: a byte's lookup in a table of 128, and the compress and expand
// of a vector's bytes), and the loops of decoded records and of the way back
// built with them: this file alone is built for such processors, and recflat
// runs it only where the processor has them. As in the AVX2 file, nothing
// here but its entry points may be seen from another file.
#include <immintrin.h>

#include "build_loop.h"
#include "convert.h"
#include "flatten_loop.h"
#include "kernel_avx2.h"
#include "kernel_loops.h"
#include "kernels.h"

namespace recflat {

namespace avx512_scan {
namespace {

// 64 bytes at a time: ASCII looked up in the page's 128 bytes of it, and the
// characters from U+0080 to U+00FF (UTF-8's C2 and C3 leads, and a
// continuation byte) by their continuation byte's six bits and the lead's
// seventh, the leads then compressed out. Any other character, or one the
// page lacks, stops a piece.

template <bool nuls_stop>
struct avx512_encoder {
    __m512i ascii_low, ascii_high, latin1_low, latin1_high;
    __m512i missing_first, missing_second;
    bool latin1_vectors;
    explicit avx512_encoder(const page_encoding& page) : latin1_vectors(page.latin1_rows)
    {
        unsigned char bytes[256];
        for (std::size_t character = 0; character < 256; ++character)
            bytes[character] = static_cast<unsigned char>(page.byte_of[character]);
        ascii_low = _mm512_loadu_si512(bytes);
        ascii_high = _mm512_loadu_si512(bytes + 64);
        latin1_low = _mm512_loadu_si512(bytes + 128);
        latin1_high = _mm512_loadu_si512(bytes + 192);
        missing_first = _mm512_set1_epi8(static_cast<char>(page.latin1_missing[0]));
        missing_second = _mm512_set1_epi8(static_cast<char>(page.latin1_missing[1]));
    }
    std::size_t encode(char* to, const char* text, std::size_t limit, std::size_t& stored) const
    {
        const __m512i lf = _mm512_set1_epi8('\n');
        const __m512i c2 = _mm512_set1_epi8(static_cast<char>(0xC2)), c3 = _mm512_set1_epi8(static_cast<char>(0xC3));
        std::size_t from = 0, at = 0;
        while (from < limit) {
            __m512i bytes = _mm512_loadu_si512(text + from);
            std::uint64_t high = _mm512_movepi8_mask(bytes);
            std::uint64_t stops = _mm512_cmpeq_epi8_mask(bytes, lf);
            if (nuls_stop)
                stops |= _mm512_cmpeq_epi8_mask(bytes, _mm512_setzero_si512());
            __m512i values = _mm512_permutex2var_epi8(ascii_low, bytes, ascii_high);
            std::size_t left = limit - from;
            std::size_t taken;
            if (!high || !latin1_vectors) {
                _mm512_storeu_si512(to + at, values);
                stops |= high;
                taken = stops ? __builtin_ctzll(stops) : 64;
                taken = taken < left ? taken : left;
                at += taken;
            } else {
                // Continuation bytes, 0x80 to 0xBF, are below -64 as signed bytes.
                std::uint64_t continuing = _mm512_cmplt_epi8_mask(bytes, _mm512_set1_epi8(-64));
                std::uint64_t after_c3 = _mm512_cmpeq_epi8_mask(bytes, c3);
                std::uint64_t leads = _mm512_cmpeq_epi8_mask(bytes, c2) | after_c3;
                std::uint64_t pair_leads = leads & continuing >> 1, pair_ends = continuing & leads << 1;
                __m512i six_bits = _mm512_and_si512(bytes, _mm512_set1_epi8(0x3F));
                __m512i characters = _mm512_mask_blend_epi8(after_c3 << 1, six_bits,
                                                    _mm512_or_si512(six_bits, _mm512_set1_epi8(0x40)));
                std::uint64_t missing = _mm512_cmpeq_epi8_mask(characters, missing_first) |
                                        _mm512_cmpeq_epi8_mask(characters, missing_second);
                stops |= (high & ~(pair_leads | pair_ends)) | (missing & pair_ends) >> 1;
                taken = stops ? __builtin_ctzll(stops) : 64;
                taken = taken < left ? taken : left;
                // A pair that the end of the piece would cut goes with the next.
                if (taken > 0 && (pair_leads >> (taken - 1) & 1))
                    --taken;
                values = _mm512_mask_blend_epi8(continuing, values,
                                                _mm512_permutex2var_epi8(latin1_low, characters, latin1_high));
                std::uint64_t counted = taken == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << taken) - 1;
                std::uint64_t kept = counted & ~pair_leads;
                _mm512_storeu_si512(to + at, _mm512_maskz_compress_epi8(kept, values));
                at += static_cast<std::size_t>(__builtin_popcountll(kept));
            }
            from += taken;
            if (taken < 64)
                break;
        }
        stored = at;
        return from;
    }
};

// The forward way's decoder of a short line: 32 bytes at a time, each
// looked up in the page's 256 values (below U+0100, or the value that marks
// a byte beyond), and those from U+0080 put into UTF-8's two bytes in place:
// the first bytes (the value, or its lead) expanded into their places
// among the line's, and the continuation bytes into theirs. A byte beyond
// U+00FF (the euro sign) and every byte after it in the line go one at a time.
[[gnu::always_inline]] inline bool decode_short_avx512(char* to, const char* text, std::size_t& size,
                                                       const one_byte_table& table)
{
    const __m512i quarter0 = _mm512_load_si512(table.low_bytes), quarter1 = _mm512_load_si512(table.low_bytes + 64);
    const __m512i quarter2 = _mm512_load_si512(table.low_bytes + 128), quarter3 = _mm512_load_si512(table.low_bytes + 192);
    const __m256i beyond = _mm256_set1_epi8(static_cast<char>(table.beyond_latin1));
    constexpr std::uint64_t firsts = 0x5555555555555555u, seconds = ~firsts;
    std::size_t from = 0, at = 0;
    for (; from < size; from += 32) {
        __m512i bytes = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from)));
        __m512i low = _mm512_permutex2var_epi8(quarter0, bytes, quarter1);
        __m512i high = _mm512_permutex2var_epi8(quarter2, bytes, quarter3);
        __m256i values = _mm512_castsi512_si256(_mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high));
        std::size_t counted = size - from < 32 ? size - from : 32;
        std::uint32_t in_text = counted == 32 ? ~0u : (1u << counted) - 1;
        std::uint32_t wide = _mm256_movemask_epi8(values) & in_text;
        // Where the values can't tell a byte beyond, any byte that decodes
        // into more than one goes alone.
        bool beyond_here = table.latin1_values
                               ? table.beyond_latin1 >= 0 && (_mm256_cmpeq_epi8_mask(values, beyond) & wide)
                               : wide != 0;
        if (beyond_here) RECFLAT_UNLIKELY
            break;
        // U+0080 to U+00BF lead with 0xC2, U+00C0 to U+00FF with 0xC3.
        __m256i leads = _mm256_sub_epi8(_mm256_set1_epi8(static_cast<char>(0xC2)),
                                        _mm256_cmpeq_epi8(_mm256_max_epu8(values, _mm256_set1_epi8(static_cast<char>(0xC0))), values));
        __m256i first = _mm256_mask_blend_epi8(wide, values, leads);
        __m256i continuation = _mm256_or_si256(_mm256_and_si256(values, _mm256_set1_epi8(0x3F)),
                                               _mm256_set1_epi8(static_cast<char>(0x80)));
        // Two places for each byte, the second taken where it is wide: the
        // places of the bytes decoded are the taken ones, in turn.
        std::uint64_t taken = firsts | _pdep_u64(wide, seconds);
        std::uint64_t first_places = _pext_u64(firsts, taken), second_places = _pext_u64(seconds, taken);
        __m512i continuations = _mm512_castsi256_si512(_mm256_maskz_compress_epi8(wide, continuation));
        __m512i decoded = _mm512_or_si512(_mm512_maskz_expand_epi8(first_places, _mm512_castsi256_si512(first)),
                                          _mm512_maskz_expand_epi8(second_places, continuations));
        _mm512_storeu_si512(to + at, decoded);
        at += counted + static_cast<std::size_t>(__builtin_popcount(wide));
    }
    // From a chunk with a byte beyond, one byte at a time.
    for (; from < size;)
        decode_wide_byte(to, text, from, at, table);
    bool one_each = at == size;
    size = at;
    return one_each;
}

struct avx512_build_kernels : line_copies<avx2> {
    template <bool nuls_stop>
    using encoder = avx512_encoder<nuls_stop>;
};

}  // namespace

std::size_t encode_piece(char* to, const char* text, std::size_t limit, std::size_t& stored,
                         const page_encoding& page)
{
    return avx512_encoder<false>(page).encode(to, text, limit, stored);
}

bool decode_short(char* to, const char* text, std::size_t& size, const one_byte_table& table)
{
    return decode_short_avx512(to, text, size, table);
}

void convert_decoded(input_stream& in, text_lines& out, std::int64_t& line_count, const record_layout& layout,
                     const code_page* page)
{
    convert_any_layout<copy_short_piece<avx2>, decode_short_avx512>(in, out, line_count, layout, page);
}

void convert_to_records(build_room& room, input_stream& in, output_stream& out, std::int64_t& line_count,
                        const record_layout& layout, const code_page* page)
{
    build_any_layout<avx512_build_kernels>(room, in, out, line_count, layout, page);
}

}  // namespace avx512_scan

}  // namespace recflat
