// Reads the record file: each record is a 16-bit big-endian text length, the
// text, and a pad byte after a text of odd length.
#ifndef RECFLAT_RECORD_READER_H
#define RECFLAT_RECORD_READER_H

#include "input_stream.h"

// A record's text as the line writer takes it: text_len bytes at text, whose
// line is the bytes before the first NUL among them. The text lies where it
// was read, or in input_line; either way the scans' padding follows it. It is
// valid only until the next read_record: the buffer it lies in may then go
// back to the reader thread, or be filled with the next record.
struct record_text {
    const char* text;
    std::size_t text_len;
};

// The gather buffer: a record that lies across two reads of the record file is
// copied here, up to 65,534 text bytes and the pad byte. Its size is the bound
// of the check of a record's length; the scans' padding after it is storage of
// its own.
extern char (&input_line)[65536];

// The record that failed a check of its length, for the report's words: the
// offset of its length word, the bytes the word asks for after it (the pad
// byte counted), and those that were left. The other layouts say what stood
// there (a count, a descriptor, a fixed record; a length word where null) and
// the value found in it.
struct record_fault {
    std::int64_t word_at;
    std::size_t asked;
    std::size_t left;
    std::uint64_t found;
    const char* what;
};
// The last record whose length was checked, as the report reads it, and the
// other layouts' way to say it: as a check fails, CHECK(fine ||
// record_faulted(...), text), so that a record that passes costs nothing more.
record_fault last_record_fault();
bool record_faulted(const record_fault& checked);

// Both helpers below are static, so that each file has its own copy: the AVX2
// file's is built for AVX2.

// A record's bytes after its length word: an odd text is followed by a pad
// byte, so that records start at even offsets.
static inline std::size_t padded(std::size_t text_len)
{
    return text_len + (text_len & 1);
}

// The text length a record's length word gives: big-endian.
static inline std::size_t text_len_at(const unsigned char* length_word)
{
    return std::size_t{length_word[0]} << 8 | length_word[1];
}

// Whether the record whose length word is at word lies whole before end and
// passes every check: its length is no end of the data (0) and fits the gather
// buffer, and its text and pad byte come before end.
static inline bool lies_whole(const unsigned char* word, const unsigned char* end)
{
    std::size_t len = padded(text_len_at(word));
    return len > 0 && len < sizeof input_line - 1 && len + 2 <= static_cast<std::size_t>(end - word);
}

// Reads the next record. Returns false at the end of the data: the end of the
// file, or a length word of 0. A read that would wait for a slow producer
// first calls in.before_waiting, which may fail the check of a write.
bool read_record(input_stream& in, record_text& record);

#endif
