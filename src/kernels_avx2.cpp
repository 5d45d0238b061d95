// AVX2's kernels, and the conversion's loops built with them: this file alone
// is built for processors with AVX2, and recflat runs it only where the
// processor has it. Nothing here but its entry points (the two loops, and
// its kernels for the tests) may be seen from another file, so that no code
// built for AVX2 stands in for any the other scans share.
#include <immintrin.h>

#include "build_loop.h"
#include "convert.h"
#include "flatten_loop.h"
#include "kernel_avx2.h"
#include "kernel_loops.h"
#include "kernels.h"

namespace recflat {

namespace avx2_scan {
namespace {

[[gnu::always_inline]] inline std::size_t copy_short_avx2(char* to, const char* text, std::size_t size)
{
    return copy_short_piece<avx2>(to, text, size);
}

// How the eight bytes of a group go into UTF-8, for each mask of those among
// them from U+0080 to U+00FF: from the group's lead and continuation bytes,
// taken in turn, each byte's lead, and its continuation byte where it has
// one; and how many bytes those are past the eight.
struct latin1_expansions {
    std::uint8_t shuffle[256][16];
    std::uint8_t more[256];
    constexpr latin1_expansions() : shuffle(), more()
    {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned at = 0;
            for (unsigned byte = 0; byte < 8; ++byte) {
                shuffle[mask][at++] = static_cast<std::uint8_t>(2 * byte);
                if (mask >> byte & 1) {
                    shuffle[mask][at++] = static_cast<std::uint8_t>(2 * byte + 1);
                    ++more[mask];
                }
            }
            while (at < 16)
                shuffle[mask][at++] = 0x80;
        }
    }
};
alignas(16) constexpr latin1_expansions expansions{};

// The values of the 32 bytes of text from from, each sixteen through a
// gather of the table's pairs, packed back into bytes in their order: a byte
// that decodes into more than one has its high bit set. Two bytes in each
// lane: gathers are slow on some processors (AMD's Zen 3 here), and this
// takes half as many as one byte in each would.
[[gnu::always_inline]] inline __m256i gather_32(const char* text, std::size_t from, const one_byte_table& table)
{
    const auto* pairs = reinterpret_cast<const int*>(table.pairs);
    const __m256i pair_bits = _mm256_set1_epi32(0xFFFF);
    auto sixteen = [&](std::size_t offset) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from + offset));
        __m256i lanes = _mm256_i32gather_epi32(pairs, _mm256_cvtepu16_epi32(bytes), 2);
        return _mm256_and_si256(lanes, pair_bits);
    };
    // The pack takes 128-bit halves of each in turn; the permute puts the
    // four eight-byte pieces back in order.
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(sixteen(0), sixteen(16)), 0xD8);
}

// The mask of the values that decode into more than one: the bytes past the
// text's end don't count.
[[gnu::always_inline]] inline std::uint32_t wide_in(__m256i values, std::size_t size, std::size_t from)
{
    auto wide = static_cast<std::uint32_t>(_mm256_movemask_epi8(values));
    if (size - from < 32)
        wide &= (std::uint32_t{1} << (size - from)) - 1;
    return wide;
}

// From the chunk at from, whose values are values, on: the bytes decoded and
// those of the text part. A chunk whose bytes decode below U+0100 goes into
// UTF-8 eight bytes at a time, each with its continuation byte where it has
// one; any other, byte by byte. Returns the bytes decoded. Out of the quick
// loop, which most lines never leave.
[[gnu::noinline]] std::size_t decode_from_wide(char* to, const char* text, std::size_t size, std::size_t from,
                                               __m256i values, const one_byte_table& table)
{
    const __m128i continuation = _mm_set1_epi8(static_cast<char>(0x80)), low_six = _mm_set1_epi8(0x3F);
    const __m128i c3_from = _mm_set1_epi8(static_cast<char>(0xC0)), c2 = _mm_set1_epi8(static_cast<char>(0xC2));
    const __m256i beyond_latin1 = _mm256_set1_epi8(static_cast<char>(table.beyond_latin1));
    std::size_t at = from;
    for (;;) {
        std::size_t counted = size - from < 32 ? size - from : 32;
        std::uint32_t wide = wide_in(values, size, from);
        auto beyond = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(values, beyond_latin1)));
        if (!wide) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), values);
            at += counted;
        } else if (table.latin1_values && !(table.beyond_latin1 >= 0 && (beyond & wide))) {
            // All four groups, whatever is counted: the bytes past the text
            // land past its end, and only the counted ones count (wide has
            // none of the others).
            for (unsigned half = 0; half < 2; ++half) {
                __m128i points = half ? _mm256_extracti128_si256(values, 1) : _mm256_castsi256_si128(values);
                // U+0080 to U+00BF lead with 0xC2, U+00C0 to U+00FF with 0xC3.
                __m128i from_c0 = _mm_cmpeq_epi8(_mm_max_epu8(points, c3_from), points);
                __m128i lead = _mm_blendv_epi8(points, _mm_sub_epi8(c2, from_c0), points);
                __m128i trail = _mm_or_si128(_mm_and_si128(points, low_six), continuation);
                for (unsigned group = 0; group < 2; ++group) {
                    unsigned mask = wide >> (16 * half + 8 * group) & 0xFF;
                    __m128i pieces = group ? _mm_unpackhi_epi8(lead, trail) : _mm_unpacklo_epi8(lead, trail);
                    __m128i utf8 = _mm_shuffle_epi8(
                        pieces, _mm_load_si128(reinterpret_cast<const __m128i*>(expansions.shuffle[mask])));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), utf8);
                    at += 8 + expansions.more[mask];
                }
            }
            at -= 32 - counted;
        } else {
            for (std::size_t byte = from; byte < from + counted;)
                decode_wide_byte(to, text, byte, at, table);
        }
        from += counted;
        if (from >= size)
            return at;
        values = gather_32(text, from, table);
    }
}

// Decodes 32 bytes at a time; most lines have no byte that decodes into more
// than one, and go in this loop alone.
[[gnu::always_inline]] inline bool decode_short_avx2(char* to, const char* text, std::size_t& size,
                                                     const one_byte_table& table)
{
    for (std::size_t from = 0; from < size; from += 32) {
        __m256i values = gather_32(text, from, table);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + from), values);
        if (wide_in(values, size, from)) {
            size = decode_from_wide(to, text, size, from, values, table);
            return false;
        }
    }
    return true;
}

// The way back's encoding, 32 bytes at a time. A character is looked up in
// a page's chained rows (page_encoding), sixteen to a row: its lookups in the
// rows past its own find it below 0 after the subtractions and give 0, and
// those in its row and the rows before XOR to its byte.
[[gnu::always_inline]] inline __m256i look_up(const __m256i (&rows)[8], __m256i characters)
{
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i found = _mm256_shuffle_epi8(rows[0], characters);
    for (unsigned row = 1; row < 8; ++row) {
        characters = _mm256_sub_epi8(characters, sixteen);
        found = _mm256_xor_si256(found, _mm256_shuffle_epi8(rows[row], characters));
    }
    return found;
}

// For each mask of the bytes to leave out of eight, the others in their order.
struct compressions {
    std::uint8_t shuffle[256][8];
    constexpr compressions() : shuffle()
    {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned at = 0;
            for (unsigned byte = 0; byte < 8; ++byte)
                if (!(mask >> byte & 1))
                    shuffle[mask][at++] = static_cast<std::uint8_t>(byte);
            while (at < 8)
                shuffle[mask][at++] = 0x80;
        }
    }
};
alignas(16) constexpr compressions compress{};

// The page's rows in registers, for the pieces of every line. Besides ASCII,
// the characters from U+0080 to U+00FF (UTF-8's C2 and C3 leads, and a
// continuation byte) go in the vectors: each is looked up by its
// continuation byte's six bits, and the lead's seventh, and the leads left
// out. Any other character, or one the page lacks, stops a piece.
template <bool nuls_stop>
struct avx2_encoder {
    __m256i ascii[8], latin1[8];
    __m256i missing_first, missing_second;
    bool latin1_rows;
    explicit avx2_encoder(const page_encoding& page) : latin1_rows(page.latin1_rows)
    {
        for (unsigned row = 0; row < 8; ++row) {
            ascii[row] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(page.chained[row])));
            latin1[row] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(page.chained_latin1[row])));
        }
        missing_first = _mm256_set1_epi8(static_cast<char>(page.latin1_missing[0]));
        missing_second = _mm256_set1_epi8(static_cast<char>(page.latin1_missing[1]));
    }
    std::size_t encode(char* to, const char* text, std::size_t limit, std::size_t& stored) const
    {
        const __m256i lf = _mm256_set1_epi8('\n');
        const __m256i c2 = _mm256_set1_epi8(static_cast<char>(0xC2)), c3 = _mm256_set1_epi8(static_cast<char>(0xC3));
        std::size_t from = 0, at = 0;
        while (from < limit) {
            __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from));
            auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
            __m256i stop_bytes = _mm256_cmpeq_epi8(bytes, lf);
            if (nuls_stop)
                stop_bytes = _mm256_or_si256(stop_bytes, _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()));
            auto stops = static_cast<std::uint32_t>(_mm256_movemask_epi8(stop_bytes));
            __m256i values = look_up(ascii, bytes);
            std::size_t left = limit - from;
            std::size_t taken;
            if (!high) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), values);
                taken = stops ? __builtin_ctz(stops) : 32;
                taken = taken < left ? taken : left;
                at += taken;
            } else if (!latin1_rows) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), values);
                stops |= high;
                taken = __builtin_ctz(stops);
                taken = taken < left ? taken : left;
                at += taken;
            } else {
                // Continuation bytes, 0x80 to 0xBF, are below -64 as signed bytes.
                __m256i continuations = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), bytes);
                auto leads = static_cast<std::uint32_t>(
                    _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, c2), _mm256_cmpeq_epi8(bytes, c3))));
                auto continuing = static_cast<std::uint32_t>(_mm256_movemask_epi8(continuations));
                std::uint32_t pair_leads = leads & continuing >> 1, pair_ends = continuing & leads << 1;
                // Each byte's byte before, across the halves.
                __m256i before = _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(bytes, bytes, 0x08), 15);
                __m256i characters = _mm256_or_si256(_mm256_and_si256(bytes, _mm256_set1_epi8(0x3F)),
                                                     _mm256_and_si256(_mm256_cmpeq_epi8(before, c3), _mm256_set1_epi8(0x40)));
                auto missing = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
                    _mm256_cmpeq_epi8(characters, missing_first), _mm256_cmpeq_epi8(characters, missing_second))));
                stops |= (high & ~(pair_leads | pair_ends)) | (missing & pair_ends) >> 1;
                taken = stops ? __builtin_ctz(stops) : 32;
                taken = taken < left ? taken : left;
                // A pair that the end of the piece would cut goes with the next.
                if (taken > 0 && (pair_leads >> (taken - 1) & 1))
                    --taken;
                values = _mm256_blendv_epi8(values, look_up(latin1, characters), continuations);
                // The leads left out, eight bytes at a time.
                char* out = to + at;
                for (unsigned group = 0; group < 4; ++group) {
                    __m128i half = group < 2 ? _mm256_castsi256_si128(values) : _mm256_extracti128_si256(values, 1);
                    unsigned mask = pair_leads >> 8 * group & 0xFF;
                    __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(compress.shuffle[mask]));
                    if (group & 1)
                        shuffle = _mm_add_epi8(shuffle, _mm_set1_epi8(8));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(half, shuffle));
                    out += 8 - __builtin_popcount(mask);
                }
                std::uint64_t counted = (std::uint64_t{1} << taken) - 1;
                at += taken - static_cast<std::size_t>(__builtin_popcount(pair_leads & counted));
            }
            from += taken;
            if (taken < 32)
                break;
        }
        stored = at;
        return from;
    }
};

struct avx2_build_kernels : line_copies<avx2> {
    template <bool nuls_stop>
    using encoder = avx2_encoder<nuls_stop>;
};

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

std::size_t avx2_scan::encode_piece(char* to, const char* text, std::size_t limit, std::size_t& stored,
                                    const page_encoding& page)
{
    return avx2_encoder<false>(page).encode(to, text, limit, stored);
}

void avx2_scan::convert_to_records(build_room& room, input_stream& in, output_stream& out, std::int64_t& line_count,
                                   const record_layout& layout, const code_page* page)
{
    build_any_layout<avx2_build_kernels>(room, in, out, line_count, layout, page);
}

}  // namespace recflat
