/*
 * Turns a layout's name into a record_layout, and gives the readers what they share: the test for
 * the end of the data, and the taking of bytes that must all be there. write_record_line then
 * cuts, decodes and trims a record, in that order, before it is written. The decode buffer is a
 * single static one, so records are decoded one at a time.
 */
#include "layouts.h"

#include <cstring>

#include "check.h"
#include "encodings.h"
#include "text_lines.h"
#include "words.h"

const char layout_values[] = "be16, le16, rdw, vb, fixed:N (N from 1 to 65535)";

bool layout_named(const path_char* name, record_layout& named)
{
    static const struct {
        const char* name;
        layout_kind kind;
    } names[] = {{"be16", layout_kind::be16}, {"le16", layout_kind::le16}, {"rdw", layout_kind::rdw},
                 {"vb", layout_kind::vb}};
    for (const auto& row : names)
        if (is_word(name, row.name)) {
            named = {row.kind, 0};
            return true;
        }
    if (!starts_with(name, "fixed:"))
        return false;
    name += 6;
    // Digits alone, no leading zero, up to 65,535.
    std::size_t size = 0;
    if (*name == '0')
        return false;
    for (int digits = 0; *name; ++name, ++digits) {
        // digits == 5 refuses a sixth digit before size takes it in, so size is 99999 at most:
        // 100000 fails here, and 65536 by its value below.
        if (*name < '0' || *name > '9' || digits == 5)
            return false;
        size = size * 10 + static_cast<std::size_t>(*name - '0');
    }
    // size is 0 here only for a bare "fixed:", since a leading 0 was refused above.
    if (size == 0 || size > 65535)
        return false;
    named = {layout_kind::fixed, size};
    return true;
}

bool data_ends(input_stream& in)
{
    if (more_to_read(in))
        return false;
    CHECK(!read_failed(in), "!ferror(in)");
    return true;
}

const unsigned char* take_whole(input_stream& in, std::size_t size, const char* what, std::int64_t at)
{
    std::size_t taken;
    const unsigned char* bytes = take_bytes(in, size, reinterpret_cast<unsigned char*>(input_line), &taken);
    CHECK(taken == size || record_faulted({at, size, taken, 0, what}), "result == len");
    return bytes;
}

// A record's line as it is decoded: up to three bytes for each, and the
// scans' padding.
static char decoded[most_utf8_per_byte * 65536 + scan_padding];

void write_record_line(text_lines& out, const record_text& record, layout_kind kind,
                       const code_page* page)
{
    const char* text = record.text;
    std::size_t size = record.text_len;
    if (kind == layout_kind::be16)
        if (const void* nul = std::memchr(text, '\0', size))
            size = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    if (page) {
        size = decode(*page, text, size, decoded);
        text = decoded;
    }
    // Trimmed after decoding, when an EBCDIC page's space, 0x40, has become ' '. A record of
    // spaces alone leaves an empty line.
    if (kind == layout_kind::fixed)
        while (size > 0 && text[size - 1] == ' ')
            --size;
    check_written(put_line_keeping_nuls(out, text, size));
}
