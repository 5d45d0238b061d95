#include "line_writer.h"

#include <cstring>

#include "check.h"
#include "encodings.h"

void check_written(int result)
{
    CHECK(result >= 0, "result >= 0");
}

void write_line(text_stream& out, const record_text& record)
{
    // A NUL inside the text ends the line there, as in any C string.
    check_written(put_line(out, record.text, record.text_len));
}

// A record's line as it is decoded: up to three bytes for each, and the
// scans' padding.
static char decoded[most_utf8_per_byte * 65536 + scan_padding];

void write_record_line(text_stream& out, const record_text& record, bool keeps_nuls, bool trims_spaces,
                       const code_page* page)
{
    const char* text = record.text;
    std::size_t size = record.text_len;
    if (!keeps_nuls)
        if (const void* nul = std::memchr(text, '\0', size))
            size = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    if (page) {
        size = decode(*page, text, size, decoded);
        text = decoded;
    }
    if (trims_spaces)
        while (size > 0 && text[size - 1] == ' ')
            --size;
    check_written(put_whole_line(out, text, size));
}

void write_whole_blocks(text_stream& out)
{
    // After a failed write the blocks are lost; trying again could only fail.
    if (out.open && !write_failed(out))
        check_written(pass_whole_blocks(out));
    if (out.open && !write_failed(out))
        check_written(finish_writes(out));
}
