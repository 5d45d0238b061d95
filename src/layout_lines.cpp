// lines: each record a line of text that ends at the encoding's newline, LF,
// or NL (0x15) in the EBCDIC pages, as z/OS UNIX and BS2000 keep text; a CR
// just before the newline is left out, and a last line without one is a
// line. No header says how long a line is, so a line of any length comes in
// pieces of what lies in a read.
#include "check.h"
#include "layout.h"

namespace recflat {

unsigned char newline_of(const code_page* page)
{
    // Every EBCDIC page decodes 0x15 into NEL, U+0085; ISO-8859-1, into a
    // control character of its own.
    const unsigned char* nel = page ? page->utf8[0x15] : nullptr;
    return nel && nel[3] == 2 && nel[0] == 0xC2 && nel[1] == 0x85 ? 0x15 : '\n';
}

// A CR that waited, as a piece of its own (a text has the scans' padding).
static const char waiting_cr[1 + scan_padding] = "\r";

bool read_lines(input_stream& in, record_text& record, line_state& state)
{
    if (data_ends(in)) {
        // The last line, without a newline, ends with the data; a CR that
        // waited is its last byte.
        if (!state.line_open && !state.cr_waits)
            return false;
        record = {waiting_cr, state.cr_waits ? std::size_t{1} : 0, false};
        state.cr_waits = state.line_open = false;
        return true;
    }
    const unsigned char* next = in.next;
    if (state.cr_waits) {
        // The CR goes where a newline follows it, and is the line's otherwise.
        state.cr_waits = false;
        bool before_newline = *next == state.newline;
        in.next += before_newline;
        state.line_open = !before_newline;
        record = {waiting_cr, before_newline ? std::size_t{0} : 1, !before_newline};
        return true;
    }
    std::size_t size = static_cast<std::size_t>(in.end - next);
    size = size < input_line_size ? size : input_line_size;
    const void* newline = std::memchr(next, state.newline, size);
    std::size_t len = newline ? static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - next) : size;
    bool goes_on = !newline;
    in.next = next + len + !goes_on;
    if (len > 0 && next[len - 1] == '\r') {
        --len;
        state.cr_waits = goes_on;
    }
    state.line_open = goes_on;
    record = {reinterpret_cast<const char*>(next), len, goes_on};
    return true;
}

// The way back's check of a line that its newline would end early.
const check_words lines_line_words[] = {
    {"memchr(record, newline, len) == NULL", "line {line} of ", about::record_file,
     " holds {character} at byte {at}, the newline of {page}: its record would end there", cause::none,
     wording::line_fault},
    {"record[len - 1] != 0x0D", "line {line} of ", about::record_file,
     " ends in a CR at byte {at}, which a lines record loses before its newline", cause::none, wording::line_fault},
    {},
};

void check_no_newline(const unsigned char* text, std::size_t size, const line_place& line, const char* page)
{
    // In an EBCDIC page only NEL's UTF-8, C2 85, encodes into NL.
    std::size_t at = 0;
    while (at + 1 < size && !(text[at] == 0xC2 && text[at + 1] == 0x85))
        ++at;
    line_fault faulty = {line, line.at + static_cast<std::int64_t>(at), 0, {}, 0, 0x85, page};
    CHECK(line_faulted(faulty), "memchr(record, newline, len) == NULL");
}

void fail_cr_at_end(const line_place& line, std::int64_t at)
{
    CHECK(line_faulted({line, at, 0, {}, 0, 0, nullptr}), "record[len - 1] != 0x0D");
    __builtin_unreachable();
}

}  // namespace recflat
