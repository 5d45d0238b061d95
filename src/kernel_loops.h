// The scan's loops, built once for each instruction set's vectors: a piece of
// short_copy bytes copied whole in chunks, its first stop found from the
// chunks' masks, and the scan of any length. A kernel has
//
//   size               the bytes of a vector, a power of two up to 32
//   load, store        a vector from text, and to to, unaligned
//   splat(byte)        every byte the same
//   equal, either      bytewise: 0xFF where a equals b; a or b
//   mask               bit n for byte n's high bit
//
// Everything here is internal to the file that includes it, so that no copy
// built for one instruction set can be taken for another's.
#ifndef RECFLAT_KERNEL_LOOPS_H
#define RECFLAT_KERNEL_LOOPS_H

#include <cstddef>
#include <cstdint>

#include "encodings.h"
#include "kernel_sizes.h"

namespace recflat {

static inline bool stops_line(char byte)
{
    return byte == '\0' || byte == '\n';
}

// Copies the chunk at text to to, and returns its mask of stops: with exact,
// its NULs and LFs; without, those and STX and BS too. Setting bits 1 and 3
// of each byte turns NUL and LF, and only STX and BS besides, into LF: one
// compare a chunk finds them all.
template <class kernel, bool exact>
[[gnu::always_inline]] static inline unsigned copy_chunk(char* to, const char* text)
{
    const auto lf = kernel::splat('\n');
    auto chunk = kernel::load(text);
    kernel::store(to, chunk);
    auto found = exact ? kernel::either(kernel::equal(chunk, kernel::splat('\0')), kernel::equal(chunk, lf))
                       : kernel::equal(kernel::either(chunk, lf), lf);
    return kernel::mask(found);
}

// The stops of 64 bytes.
template <class kernel, bool exact>
[[gnu::always_inline]] static inline std::uint64_t stops_in_64(char* to, const char* text)
{
    static_assert(kernel::size <= 64 && 64 % kernel::size == 0, "chunks fill 64 bytes");
    std::uint64_t stops = 0;
    for (std::size_t at = 0; at < 64; at += kernel::size)
        stops |= std::uint64_t{copy_chunk<kernel, exact>(to + at, text + at)} << at;
    return stops;
}

// The first stop of a piece from its two words of stops, the last bit of the
// piece counting as one. The first stop is in the low word unless it is empty:
// picked by a mask, as a branch on it would go either way on most text.
[[gnu::always_inline]] static inline std::size_t first_in_piece(std::uint64_t low,
                                                                std::uint64_t high)
{
    high |= std::uint64_t{1} << 63;
    std::uint64_t low_empty = -std::uint64_t{low == 0};
    return (low_empty & 64) + __builtin_ctzll(low | (high & low_empty));
}

static_assert(short_copy == 128, "a piece is two words of stops");

template <class kernel, bool exact>
[[gnu::always_inline]] static inline std::size_t first_stop_in_piece(char* to, const char* text)
{
    return first_in_piece(stops_in_64<kernel, exact>(to, text),
                          stops_in_64<kernel, exact>(to + 64, text + 64));
}

// The short copy: the quick test finds NUL and LF, and only STX and BS
// besides; the exact one, which tells them apart, runs only when one of those
// comes first.
template <class kernel>
[[gnu::always_inline]] static inline std::size_t copy_short_piece(char* to, const char* text,
                                                                  std::size_t size)
{
    std::size_t first = first_stop_in_piece<kernel, false>(to, text);
    if (first < size && !stops_line(text[first])) RECFLAT_UNLIKELY
        return first_stop_in_piece<kernel, true>(to, text);
    return first;
}

// The scan for any length, 32 bytes at a time with the exact test, the last
// step reaching past the limit.
template <class kernel>
[[gnu::always_inline]] static inline std::size_t copy_plain_chunks(char* to, const char* text,
                                                                   std::size_t limit)
{
    static_assert(kernel::size <= 32 && 32 % kernel::size == 0, "chunks fill a step");
    for (std::size_t i = 0; i < limit; i += 32) {
        std::uint32_t found = 0;
        for (std::size_t at = 0; at < 32; at += kernel::size)
            found |= std::uint32_t{copy_chunk<kernel, true>(to + i + at, text + i + at)} << at;
        if (found) {
            std::size_t stop = i + __builtin_ctz(found);
            return stop < limit ? stop : limit;
        }
    }
    return limit;
}

// The way back's scan of a line's bytes where a NUL is one like any other:
// copied 32 at a time up to the first LF, or limit bytes, the last step
// reaching past the limit.
template <class kernel>
[[gnu::always_inline]] static inline std::size_t copy_to_lf_chunks(char* to, const char* text, std::size_t limit)
{
    const auto lf = kernel::splat('\n');
    for (std::size_t i = 0; i < limit; i += 32) {
        std::uint32_t found = 0;
        for (std::size_t at = 0; at < 32; at += kernel::size) {
            auto chunk = kernel::load(text + i + at);
            kernel::store(to + i + at, chunk);
            found |= std::uint32_t{kernel::mask(kernel::equal(chunk, lf))} << at;
        }
        if (found) {
            std::size_t stop = i + __builtin_ctz(found);
            return stop < limit ? stop : limit;
        }
    }
    return limit;
}

// The way back's scans of a line's bytes with a kernel's vectors (the
// kernels of build_loop.h, less the encoder).
template <class kernel>
struct line_copies {
    [[gnu::always_inline]] static std::size_t copy_text(char* to, const char* text, std::size_t limit)
    {
        return copy_plain_chunks<kernel>(to, text, limit);
    }
    [[gnu::always_inline]] static std::size_t copy_to_lf(char* to, const char* text, std::size_t limit)
    {
        return copy_to_lf_chunks<kernel>(to, text, limit);
    }
};

// The way back's encoding of a line's ASCII, a byte at a time: into to, up to
// the first LF, NUL where nuls stop it, byte from 0x80 (a character of more
// than one byte), character the page lacks, or limit bytes.
template <bool nuls_stop>
static inline std::size_t encode_ascii_bytes(char* to, const char* text, std::size_t limit,
                                             const page_encoding& page)
{
    for (std::size_t at = 0; at < limit; ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        int value = byte < 0x80 ? page.byte_of[byte] : -1;
        if (byte == '\n' || (nuls_stop && byte == 0) || value < 0)
            return at;
        to[at] = static_cast<char>(value);
    }
    return limit;
}

// Where a decoder's run of bytes that decode into one ends at a byte that
// decodes into more: that byte goes alone, its whole entry stored and as
// many of its bytes kept as it uses. from and at are the places in the text
// and in what is decoded.
[[gnu::always_inline]] static inline void decode_wide_byte(char* to, const char* text, std::size_t& from,
                                                           std::size_t& at, const one_byte_table& table)
{
    const unsigned char* entry = table.utf8[static_cast<unsigned char>(text[from++])];
    __builtin_memcpy(to + at, entry, 4);
    at += entry[3];
}

}  // namespace recflat

#endif
