// Any processor's kernels, in eight-byte words (the build's scans where it has
// no SSE2, and the decoder where it has no AVX2): a word gives no mask of bytes
// without a multiply, so the scan has loops of its own.
#include <cstdint>
#include <cstring>

#include "kernel_loops.h"
#include "kernels.h"

namespace recflat {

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

#ifndef RECFLAT_SSE2_SCAN
std::size_t copy_plain(char* to, const char* text, std::size_t limit)
{
    return copy_plain_words(to, text, limit);
}

std::size_t copy_short(char* to, const char* text, std::size_t size)
{
    return copy_short_words(to, text, size);
}
#endif

// Eight bytes at a time into a word, which GCC does not build into a vector
// loop that gathers each byte alone: the eight at from, decoded to at; the
// high bits of those that decode into more than one.
static std::uint64_t decode_8(char* to, const char* text, std::size_t size, std::size_t from, std::size_t at,
                              const one_byte_table& table)
{
    std::uint64_t word = 0;
    for (unsigned byte = 0; byte < 8; ++byte)
        word |= std::uint64_t(table.of[static_cast<unsigned char>(text[from + byte])]) << 8 * byte;
    // The bytes past the text's end don't count.
    std::uint64_t counted = size - from >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << 8 * (size - from)) - 1;
    std::uint64_t wide = word & counted & 0x8080808080808080u;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);  // the first byte the lowest
#endif
    std::memcpy(to + at, &word, 8);
    return wide;
}

// From the first byte that decodes into more than one, in the eight at from:
// the bytes decoded and those of the text part. Out of the quick loop, which
// most lines never leave.
[[gnu::noinline]] static std::size_t decode_from_wide(char* to, const char* text, std::size_t size,
                                                      std::size_t from, std::uint64_t wide,
                                                      const one_byte_table& table)
{
    std::size_t at = from;
    for (;;) {
        std::size_t one_byte = __builtin_ctzll(wide) / 8;
        from += one_byte;
        at += one_byte;
        decode_wide_byte(to, text, from, at, table);
        while (from < size && !(wide = decode_8(to, text, size, from, at, table))) {
            std::size_t counted = size - from < 8 ? size - from : 8;
            from += counted;
            at += counted;
        }
        if (from >= size)
            return at;
    }
}

bool decode_short_words(char* to, const char* text, std::size_t& size, const one_byte_table& table)
{
    for (std::size_t from = 0; from < size; from += 8)
        if (std::uint64_t wide = decode_8(to, text, size, from, from, table)) {
            size = decode_from_wide(to, text, size, from, wide, table);
            return false;
        }
    return true;
}

}  // namespace recflat
