/*
 * Turns a record's leading control character into spacing and hands the finished lines to
 * text_lines. write_controlled_line looks the control up in the controls string, writes the empty
 * lines it asks for, then builds the record's own line in out.controlled, leaving one byte free in
 * front for a form feed. The control's position in that string decides whether it is a skip, so
 * the order of the characters there is part of the logic. print_control_bytes_of supplies the
 * opposite direction with its four controls as bytes of the given page.
 */
#include "print_control.h"

#include <cstring>

#include "check.h"

namespace recflat {

const check_words print_control_words[] = {
    {"len >= 1", "", about::record_file, ": the record at byte {at} is empty, without the print control --asa reads",
     cause::none, wording::fault},
    {"memchr(controls, *text, 16) != NULL", "", about::record_file,
     ": the record at byte {at} starts with {byte}, which is no ASA print control", cause::none, wording::fault},
    {},
};

// Space, 0 and - space one, two and three lines; 1 to 9 and A to C skip to a
// channel of the carriage tape (1, the top of the page); + prints over the
// line before.
static const char controls[] = " 0-123456789ABC+";
static_assert(sizeof controls == 16 + 1, "the check's text counts the controls");

std::int64_t write_controlled_line(text_lines& out, const record_text& record, bool keeps_nuls, bool trims_spaces,
                                   const code_page* page, std::int64_t record_at)
{
    CHECK(record.text_len >= 1 || record_faulted({record_at, 0, 0, 0, "record"}), "len >= 1");
    auto first = static_cast<unsigned char>(record.text[0]);
    // The control is a character of the page's, an ASCII one once decoded.
    char control = static_cast<char>(first);
    if (page) {
        char decoded[most_utf8_per_byte + 1];
        control = decode(*page, record.text, 1, decoded) == 1 ? decoded[0] : '\0';
    }
    // A control of NUL matches nothing; it also stands for a first byte that does not decode to
    // exactly one byte.
    const char* known = control ? static_cast<const char*>(std::memchr(controls, control, 16)) : nullptr;
    CHECK(known || record_faulted({record_at, 0, 0, first, "record"}), "memchr(controls, *text, 16) != NULL");
    std::int64_t empty_lines = control == '0' ? 1 : control == '-' ? 2 : 0;
    for (std::int64_t empty = 0; empty < empty_lines; ++empty)
        check_written(put_line_keeping_nuls(out, out.controlled, 0));
    // Positions 0 to 2 are the spacing controls, and + comes last: A, at position 12, gives a form
    // feed.
    bool new_page = known - controls >= 3 && control != '+';

    const char* text = record.text + 1;
    std::size_t size = record.text_len - 1;
    // The cut is made in the record's own bytes, before they are decoded.
    if (!keeps_nuls)
        if (const void* nul = std::memchr(text, '\0', size))
            size = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    char* line = out.controlled + 1;
    if (page) {
        size = decode(*page, text, size, line);
    } else {
        std::memcpy(line, text, size);
    }
    // Trimming comes before the form feed is added, so a control of 1 followed by spaces alone
    // leaves just the form feed.
    if (trims_spaces)
        while (size > 0 && line[size - 1] == ' ')
            --size;
    if (new_page) {
        *--line = '\f';
        ++size;
    }
    check_written((record.line_goes_on ? put_piece : put_line_keeping_nuls)(out, line, size));
    return empty_lines + 1;
}

print_control_bytes print_control_bytes_of(const page_encoding* page)
{
    auto of = [page](char control) {
        return static_cast<unsigned char>(page ? page->byte_of[static_cast<unsigned char>(control)] : control);
    };
    return {of(' '), of('0'), of('-'), of('1')};
}

}  // namespace recflat
