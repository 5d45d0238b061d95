// Lines of text over the output stream, as the Windows console's text mode
// has them: every LF written is stored as CR LF, and the text goes to the
// file in whole blocks of 4,096 bytes, counted before the CR LF expansion.
// Each block's end is where the stored bytes are ready for the file.
#ifndef RECFLAT_TEXT_LINES_H
#define RECFLAT_TEXT_LINES_H

#include <cstddef>

#include "files.h"
#include "kernels.h"
#include "output_stream.h"
#include "code_pages.h"
#include "encodings.h"
#include "records.h"

namespace recflat {

constexpr std::size_t block_size = 4096;
static_assert(2 * block_size <= most_unready, "a block, all LFs, fits past a batch's ready bytes");

// The stream's bytes, and how much of the current block's text they hold:
// an empty block as a zeroed one starts, or after create_text. Each stream
// has its own room to decode a line in.
struct text_lines {
    output_stream stream;
    std::size_t block_used;  // bytes of text in the current block, before the CR LF expansion
    // A record's line as it is decoded: up to three bytes for each, and the
    // scans' padding.
    char decoded[most_utf8_per_byte * 65536 + scan_padding];
    // --asa: the rest of a record's text as its line, behind a form feed
    // where one goes: the 65,535 bytes of the longest record (or of a long
    // one's first piece), each decoded into at most three, and the padding.
    char controlled[1 + most_utf8_per_byte * 65535 + scan_padding];
    // The page's table for the short loop, filled as a conversion starts.
    one_byte_table table;
};

// Where the next line goes: the byte after all that is stored, and how much
// of the current block's text is there. A loop that stores lines takes the
// place into a value of its own once and gives it back once: what it stores
// are chars, which may alias anything, so a place read from the stream would
// be read again after every byte stored.
struct stream_place {
    char* at;
    std::size_t block_used;
};

inline stream_place place_of(const text_lines& out)
{
    return {out.stream.at, out.block_used};
}

inline void set_place(text_lines& out, stream_place place)
{
    out.stream.at = place.at;
    out.block_used = place.block_used;
}

// Opens the text file as create_output does, at an empty block.
bool create_text(text_lines& out, const path_char* path);

// Writes a line of text: the size bytes at text, up to the first NUL among
// them, and a newline. The text has the scans' padding after it. Returns 0 when
// the stream took every byte, -1 when whole blocks could not be written.
int put_line(text_lines& out, const char* text, std::size_t size);

// The same, with every byte of the text in the line: a NUL is kept.
int put_line_keeping_nuls(text_lines& out, const char* text, std::size_t size);
// Stores a piece of a line as put_line_keeping_nuls does, without the newline
// at its end: the line goes on in the next piece.
int put_piece(text_lines& out, const char* text, std::size_t size);

// What put_short_line does with a line that reaches the end of the current
// block, once in 4,096 bytes, at the stream's own place: the block ends inside
// the line or after it, and a full batch goes on to the file.
int put_line_ending_block(text_lines& out, const char* text, std::size_t size);

// Stores a line of text shorter than short_copy as put_line does, at place,
// the stream's place that the caller took from it and will give back; with
// keep_nuls, as put_line_keeping_nuls does. A line that reaches the end of
// the current block goes to ending, which stores it as either does. Returns
// as put_line does. The short copy is the build's, or one that the processor
// recflat runs on is known to have.
using line_putter = int (*)(text_lines& out, const char* text, std::size_t size);
template <short_copier copy, bool keep_nuls = false, line_putter ending = put_line_ending_block>
[[gnu::always_inline]] inline int put_short_line(text_lines& out, stream_place& place, const char* text,
                          std::size_t size)
{
    if (place.block_used + size + 1 >= block_size) RECFLAT_UNLIKELY {
        set_place(out, place);
        int result = ending(out, text, size);
        place = place_of(out);
        return result;
    }
    // A piece up to each LF inside the text and one to its end. Each piece's
    // text counts once in the block and is stored in at most twice its bytes.
    auto end_line = [&](std::size_t plain) {
        place.at[plain] = '\r';
        place.at[plain + 1] = '\n';
        place.at += plain + 2;
        place.block_used += plain + 1;
    };
    for (;;) {
        std::size_t stop = copy(place.at, text, size);
        if (stop >= size) {
            end_line(size);
            return 0;
        }
        bool text_ends = text[stop] == '\0';
        if (keep_nuls && text_ends) RECFLAT_UNLIKELY {
            // A NUL of such a line is a byte like any other.
            place.at[stop] = '\0';
            place.at += stop + 1;
            place.block_used += stop + 1;
        } else {
            end_line(stop);
            if (text_ends)
                return 0;
        }
        text += stop + 1;
        size -= stop + 1;
    }
}

// Writes the record's text up to its first NUL, and a newline, as one line;
// a block that can't be written fails check_written.
void write_line(text_lines& out, const record_text& record);

// Writes a record's text as its line, of any layout and encoding: up to its
// first NUL unless it keeps NULs, before decoding; decoded from page (none:
// the bytes as they are); without its trailing spaces where it trims them,
// after decoding. A piece of a line (line_goes_on) is stored without its
// end; such a line keeps its NULs and its spaces.
void write_record_line(text_lines& out, const record_text& record, bool keeps_nuls, bool trims_spaces,
                       const code_page* page);

}  // namespace recflat

#endif
