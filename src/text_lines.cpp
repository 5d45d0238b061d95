#include "text_lines.h"

#include <algorithm>
#include <cstring>

#include "encodings.h"
#include "kernels.h"

namespace recflat {

bool create_text(text_lines& out, const path_char* path)
{
    out.block_used = 0;
    return create_output(out.stream, path);
}

// Ends the current block at block_end, in what is stored: the bytes before it
// are ready for the file. It comes once in 4,096 bytes, and stays out of the
// line loops, whose registers it would take.
[[gnu::noinline]] static bool end_block(text_lines& out, const char* block_end)
{
    return ready_up_to(out.stream, block_end);
}

// A line of size bytes at text, whose copy stops at each byte that ends a
// piece of it: with copy_plain, at a NUL (which ends the line) or an LF; with
// copy_to_lf, at an LF alone (a NUL is a byte of the line). Where the text
// is a piece of a line that goes on, its end is no newline.
template <std::size_t (*copy)(char* to, const char* text, std::size_t limit), bool ends_line = true>
static int store_line(text_lines& out, const char* text, std::size_t size)
{
    // The stream's place is a value of its own while the line is copied (see
    // stream_place); it goes back at each block's end, and at the line's.
    stream_place place = place_of(out);
    for (;;) {
        std::size_t limit = std::min(block_size - place.block_used, size);
        std::size_t plain = copy(place.at, text, limit);
        place.at += plain;
        place.block_used += plain;
        text += plain;
        size -= plain;
        bool newline = place.block_used < block_size;
        if (newline && (ends_line || size > 0)) {
            // At an LF or a NUL inside the text, or at its end: a newline.
            place.at[0] = '\r';
            place.at[1] = '\n';
            place.at += 2;
            ++place.block_used;
        }
        bool text_ends = newline && (size == 0 || *text == '\0');
        if (place.block_used == block_size) {
            set_place(out, {place.at, 0});
            if (!end_block(out, place.at))
                return -1;
            place = place_of(out);
        }
        if (text_ends) {
            set_place(out, place);
            return 0;
        }
        if (newline) {
            ++text;
            --size;
        }
    }
}

static std::size_t copy_to_lf(char* to, const char* text, std::size_t limit)
{
    const void* lf = std::memchr(text, '\n', limit);
    std::size_t plain = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text) : limit;
    std::memcpy(to, text, plain);
    return plain;
}

int put_line(text_lines& out, const char* text, std::size_t size)
{
    return store_line<copy_plain>(out, text, size);
}

int put_line_keeping_nuls(text_lines& out, const char* text, std::size_t size)
{
    return store_line<copy_to_lf>(out, text, size);
}

int put_piece(text_lines& out, const char* text, std::size_t size)
{
    return store_line<copy_to_lf, false>(out, text, size);
}

int put_line_ending_block(text_lines& out, const char* text, std::size_t size)
{
    char* at = out.stream.at;
    if (copy_plain(at, text, size) != size)
        return put_line(out, text, size);
    // Without an LF or a NUL in the text, the block ends after its last byte
    // of text: inside the line, or after its newline.
    std::size_t in_block = block_size - out.block_used;
    char* block_end = at + (in_block <= size ? in_block : size + 2);
    at[size] = '\r';
    at[size + 1] = '\n';
    set_place(out, {at + size + 2, size + 1 - in_block});
    return end_block(out, block_end) ? 0 : -1;
}

void write_line(text_lines& out, const record_text& record)
{
    // A NUL inside the text ends the line there, as in any C string.
    check_written(put_line(out, record.text, record.text_len));
}

void write_record_line(text_lines& out, const record_text& record, bool keeps_nuls, bool trims_spaces,
                       const code_page* page)
{
    const char* text = record.text;
    std::size_t size = record.text_len;
    if (!keeps_nuls)
        if (const void* nul = std::memchr(text, '\0', size))
            size = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    if (page) {
        size = decode(*page, text, size, out.decoded);
        text = out.decoded;
    }
    if (trims_spaces)
        while (size > 0 && text[size - 1] == ' ')
            --size;
    check_written((record.line_goes_on ? put_piece : put_line_keeping_nuls)(out, text, size));
}

}  // namespace recflat
