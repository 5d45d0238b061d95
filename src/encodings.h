// The encodings of the records' text: bytes, as they are, or a code page
// decoded into UTF-8. Decoding comes after the layout finds a record (and
// be16's NUL rule has cut its text), before a fixed record's trailing spaces
// are removed and the LFs stored as CR LF.
#ifndef RECFLAT_ENCODINGS_H
#define RECFLAT_ENCODINGS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "code_pages.h"
#include "files.h"

namespace recflat {

// The encoding a --encoding value names, in any case: bytes (no page), or a
// code page by its name, CP and its number, or another name iconv gives it
// (IBM037, CP037, EBCDIC-CP-US; ISO-8859-1, LATIN1, L1). False for any other
// value, EBCDIC-US among them: iconv's table of that name is not IBM037's.
bool encoding_named(const path_char* name, const code_page*& named);
// The values, as a message lists them.
extern const char encoding_values[];

// The most bytes that one byte decodes into.
constexpr std::size_t most_utf8_per_byte = 3;

// Decodes size bytes at text into to, which has room for most_utf8_per_byte
// for each and one byte more; returns the bytes written.
std::size_t decode(const code_page& page, const char* text, std::size_t size, char* to);

// Most short lines of a page's text decode byte for byte: each byte into one
// of UTF-8, which is ASCII. A page's table of those, for the conversion's
// short loop: the byte each byte decodes into, and for a byte that decodes
// into more, a value with its high bit set: the code point, where it is one
// from U+0080 to U+00FF (whose UTF-8 is two bytes), or beyond_latin1 for a
// byte that decodes into a higher one (the euro sign); and the two values of
// each two bytes, the first the lower, which lets a gather take two bytes in
// each lane. Its two spare entries are the reach of a four-byte gather at the
// last pair. A byte that decodes into more decodes as the page has it (utf8).
struct one_byte_table {
    std::int32_t of[256];
    std::uint16_t pairs[65536 + 2];
    const unsigned char (*utf8)[4];
    // The low byte of each byte's value, for a vector's lookup of all 256.
    alignas(64) std::uint8_t low_bytes[256];
    // A value no byte of U+0080 to U+00FF has, or -1 where every byte
    // decodes below U+0100; where no value is free for the bytes beyond,
    // none of them can be told apart from the others: latin1_values is false.
    std::int32_t beyond_latin1;
    bool latin1_values;
};
// Fills table, 130 KiB that each conversion keeps beside its streams, with
// the page's; returns it.
const one_byte_table& one_byte_table_of(const code_page& page, one_byte_table& table);

// The way back: text in UTF-8 encoded into a page, each character to the byte
// that decodes into it. Every page decodes each byte it defines into a
// character below U+10000 of its own, so that this is the exact inverse of
// decoding, but for the few characters that two bytes decode into (IBM1160's),
// which go to the byte iconv gives them. byte_of holds the byte of each such
// character, or -1 where the page has none.
struct page_encoding {
    const char* name;
    std::int16_t byte_of[0x10000];
    // Every page has a byte for each ASCII character, in a table a vector
    // looks up sixteen at a time: row n holds the bytes of characters 16n to
    // 16n + 15, each XORed with the row before's, so that the lookups of the
    // rows up to a character's XOR to its byte (complete: where the page has
    // them all).
    bool ascii_complete;
    alignas(16) unsigned char chained[8][16];
    // The same of the characters from U+0080 to U+00FF, whose UTF-8 is two
    // bytes; those the page lacks, by their offset from U+0080 (0xFF: none),
    // where there are two at most (latin1_rows).
    bool latin1_rows;
    unsigned char latin1_missing[2];
    alignas(16) unsigned char chained_latin1[8][16];
};
// Fills encoding with the page's, as one_byte_table_of fills a table;
// returns it.
const page_encoding& page_encoding_of(const code_page& page, page_encoding& encoding);

// What stopped an encoding: at, the offset in the text of the first byte of
// what is wrong there; either bytes that are no UTF-8 (bytes, size of them),
// or the character the page lacks.
struct encode_fault {
    std::size_t at;
    bool not_utf8;
    std::uint32_t character;
    unsigned char bytes[4];
    std::size_t size;
};

// The byte of the character whose UTF-8 starts at text, of at most size
// bytes there, size then the bytes it takes; -1 where those bytes are no
// UTF-8 (size: how many of them are wrong), -2 where the page has no byte for
// the character (which character says).
int encode_character(const page_encoding& page, const unsigned char* text, std::size_t& size,
                     std::uint32_t& character);

// Encodes the UTF-8 of size bytes at text into to, at most limit bytes:
// returns the bytes encoded, limit + 1 where the text holds more characters
// than that (the characters after them unread), or -1 with fault filled at
// the first bytes that are no UTF-8 or the first character the page lacks. to
// has room for limit + 1 bytes.
std::ptrdiff_t encode(const page_encoding& page, const unsigned char* text, std::size_t size, unsigned char* to,
                      std::size_t limit, encode_fault& fault);

}  // namespace recflat

#endif
