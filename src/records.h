// What every layout's records share: a record's text as the text lines take
// it, the gather buffer for a record that lies across two reads, the fault of
// a record that fails a check, and the checked reads that every layout makes
// of its headers and texts.
#ifndef RECFLAT_RECORDS_H
#define RECFLAT_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "code_pages.h"
#include "input_stream.h"

namespace recflat {

// A record's text: text_len bytes at text, where it was read or in
// the stream's input_line; either way the scans' padding follows it. It is valid only
// until the next read: the buffer it lies in may then go back to the reader
// thread, or be filled with the next record. A record longer than a read
// comes as pieces of its line, each at most a gather buffer's size, all but
// the last with line_goes_on: its line ends only with the last.
struct record_text {
    const char* text;
    std::size_t text_len;
    bool line_goes_on = false;
};

// The record that failed a check, for the report's words: the offset of its
// header, the bytes the header asks for after it (be16's pad byte counted),
// and those that were left; what stood there (a count, a descriptor, a fixed
// record; be16's length word where null) and the value found in it.
struct record_fault {
    std::int64_t word_at;
    std::size_t asked;
    std::size_t left;
    std::uint64_t found;
    const char* what;
};
// The last record that failed a check, as the report reads it, and the
// layouts' way to say it: CHECK(fine || record_faulted(...), text), so that a
// record that passes costs nothing more.
record_fault last_record_fault();
bool record_faulted(const record_fault& checked);

// The way back: a line of the text file, by its number (from 1) and the
// offset of its first byte.
struct line_place {
    std::int64_t number;
    std::int64_t at;
};
// The line that failed a check, for the report's words: where it is; the
// offset of what is wrong in it; the longest text the check allows, where it
// is one of length; and the bytes that are no UTF-8, or the character the
// page (named) lacks. Said as record faults are: CHECK(fine ||
// line_faulted(...), text).
struct line_fault {
    line_place line;
    std::int64_t at;
    std::size_t longest;
    unsigned char bytes[4];
    std::size_t size;
    std::uint32_t character;
    const char* page;
};
line_fault last_line_fault();
bool line_faulted(const line_fault& checked);

// A byte of a record's text that its page leaves undefined, for the report's
// words: the record, by its number (from 1) and the offset of its first
// byte; the byte's offset and value; the page's name.
struct byte_fault {
    std::int64_t record;
    std::int64_t record_at;
    std::int64_t at;
    unsigned value;
    const char* page;
};
byte_fault last_byte_fault();

// Checks that a page that leaves bytes undefined defines each of the first
// size bytes of a record's text: iconv decodes no such byte, and its table
// gives it nothing. The record, by its number, starts at record_at in the
// record file, and its text header bytes after that.
void check_defined(const record_text& record, std::size_t size, std::int64_t number, std::int64_t record_at,
                   std::size_t header, const code_page& page);

// The helpers below are static, so that each file has its own copy: the AVX2
// file's is built for AVX2.

// The bytes after a 16-bit length or count: an odd text is followed by a pad
// byte, so that records start at even offsets.
static inline std::size_t padded(std::size_t text_len)
{
    return text_len + (text_len & 1);
}

static inline std::size_t big_endian_16(const unsigned char* at)
{
    return std::size_t{at[0]} << 8 | at[1];
}

// Whether the data ends here, between records: no byte is left, and none
// failed to be read.
bool data_ends(input_stream& in);

// The next 2-byte word, in spare where it lies across reads; null at the end
// of the data, where a single byte left over is no record.
const unsigned char* take_word(input_stream& in, unsigned char (&spare)[2]);

// Takes size bytes, as take_bytes does, into the gather buffer where they lie
// across reads, and checks that they were there: a file that ends, or can't
// be read, inside them fails the check of a record cut short. what and at
// name the record's header for the report.
const unsigned char* take_checked(input_stream& in, std::size_t size, const char* what, std::int64_t at);

// The next piece of a record's text of any length, as much of it as lies in
// what was read: at most a gather buffer's size, of the left bytes of its
// text. A file that ends, or can't be read, before them fails the check of a
// record cut short, as take_checked does: asked bytes of text in all, what
// and at its header.
void take_piece(input_stream& in, record_text& piece, std::uint64_t& left, std::uint64_t asked, const char* what,
                std::int64_t at);

}  // namespace recflat

#endif
