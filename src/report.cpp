#include "report.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "check.h"
#include "check_words.h"
#include "layout.h"
#include "print_control.h"
#include "records.h"
#include "words.h"

namespace recflat {

// The line that says why, as a terminal shows it: control characters in
// names as \xHH.
struct reason {
    static constexpr std::size_t capacity = sizeof run_failure::reason / sizeof(path_char);
    path_char text[capacity];
    std::size_t size = 0;
};

static void add(reason& line, const char* words)
{
    for (; *words && line.size < reason::capacity; ++words)
        line.text[line.size++] = static_cast<unsigned char>(*words);
}

// Words about the two files: on the way back, the file read is the text file.
static void add_about_files(const report_subject& subject, reason& line, const char* words)
{
    static constexpr std::string_view record_file = "record file";
    for (std::string_view rest = words; !rest.empty();) {
        std::size_t found = subject.to_records ? rest.find(record_file) : rest.npos;
        for (char word : rest.substr(0, found))
            if (line.size < reason::capacity)
                line.text[line.size++] = static_cast<unsigned char>(word);
        if (found == rest.npos)
            return;
        add(line, "text file");
        rest.remove_prefix(found + record_file.size());
    }
}

static void add_escaped(reason& line, unsigned code)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, code > 0xFF ? "\\x%04X" : "\\x%02X", code);
    add(line, escaped);
}

// How many units from name on make one character that a terminal shows as
// it is; 0 for a unit to escape: a control character (C0, DEL, C1) or a unit
// that is no part of a well-formed character (UTF-8 on POSIX, UTF-16 on
// Windows).
static int shown_as_is(const path_char* name)
{
    auto unit = [&](int at) { return static_cast<unsigned>(static_cast<std::make_unsigned_t<path_char>>(name[at])); };
    unsigned first = unit(0);
    if (first < 0x20 || first == 0x7F)
        return 0;
    if (sizeof(path_char) == 2) {
        if (first >= 0x80 && first <= 0x9F)
            return 0;
        if (first >= 0xD800 && first <= 0xDBFF)
            return unit(1) >= 0xDC00 && unit(1) <= 0xDFFF ? 2 : 0;
        return first >= 0xDC00 && first <= 0xDFFF ? 0 : 1;
    }
    if (first < 0x80)
        return 1;
    // The second unit's range, which rules out overlong forms, surrogates and
    // what lies past U+10FFFF; C2 80 to C2 9F are the C1 controls.
    unsigned low = 0x80, high = 0xBF;
    int size;
    if (first >= 0xC2 && first <= 0xDF)
        size = 2, low = first == 0xC2 ? 0xA0 : 0x80;
    else if (first >= 0xE0 && first <= 0xEF)
        size = 3, low = first == 0xE0 ? 0xA0 : 0x80, high = first == 0xED ? 0x9F : 0xBF;
    else if (first >= 0xF0 && first <= 0xF4)
        size = 4, low = first == 0xF0 ? 0x90 : 0x80, high = first == 0xF4 ? 0x8F : 0xBF;
    else
        return 0;
    if (unit(1) < low || unit(1) > high)
        return 0;
    for (int at = 2; at < size; ++at)
        if (unit(at) < 0x80 || unit(at) > 0xBF)
            return 0;
    return size;
}

// A name as a terminal can show it, a character or an escape at a time; a
// long one loses its middle, marked, so that the system's reason after it is
// whole.
static void add_name(reason& line, const path_char* name, const char* standard_name,
                     bool standard)
{
    // A standard stream's name, or the one a library's caller gives its own
    // file: its control characters escaped as a path's are, and on Windows,
    // whose reasons are UTF-16, its bytes outside ASCII too.
    if (standard) {
        for (const char* at = standard_name; *at; ++at) {
            auto unit = static_cast<unsigned char>(*at);
            if (unit < 0x20 || unit == 0x7F || (sizeof(path_char) == 2 && unit >= 0x80)) {
                add_escaped(line, unit);
            } else if (line.size < reason::capacity) {
                line.text[line.size++] = unit;
            }
        }
        return;
    }
    constexpr std::size_t kept_end = 400;
    // Calls shown with each piece in turn.
    auto pieces = [name](auto shown) {
        for (const path_char* at = name; *at;) {
            reason piece;
            int units = shown_as_is(at);
            if (units == 0)
                add_escaped(piece, static_cast<std::make_unsigned_t<path_char>>(*at++));
            for (; units > 0; --units)
                piece.text[piece.size++] = *at++;
            shown(piece);
        }
    };
    std::size_t size = 0;
    pieces([&](const reason& piece) { size += piece.size; });
    bool cut = size > 2 * kept_end + 3;
    std::size_t from = 0;
    bool marked = false;
    pieces([&](const reason& piece) {
        bool head = from + piece.size <= kept_end, tail = from >= size - kept_end;
        from += piece.size;
        if (cut && !head && !tail) {
            if (!marked)
                add(line, "...");
            marked = true;
            return;
        }
        for (std::size_t at = 0; at < piece.size && line.size < reason::capacity; ++at)
            line.text[line.size++] = piece.text[at];
    });
}

static void add_in(const report_subject& subject, reason& line)
{
    add_name(line, subject.in_path, subject.in_name, !subject.in_path);
}

static void add_out(const report_subject& subject, reason& line)
{
    add_name(line, subject.out_path, subject.out_name, !subject.out_path);
}

// The system's words for an error, where there is one to tell.
static void add_error(reason& line, int error)
{
    if (error == 0)
        return;
    add(line, ": ");
    line.size += describe_error(error, line.text + line.size, reason::capacity - line.size);
}

static void add_number(reason& line, std::int64_t number)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRId64, number);
    add(line, digits);
}

// What the fault names: be16's records leave it out, as their length word.
static const char* what_of(const record_fault& fault)
{
    return fault.what ? fault.what : "length word";
}

// Words with fields in them, each {name}: the words as they are, and each
// field as add_field adds it.
template <class field_adder>
static void add_with_fields(reason& line, const char* words, field_adder&& add_field)
{
    while (*words) {
        const char* field = std::strchr(words, '{');
        const char* end = field ? std::strchr(field, '}') : nullptr;
        if (!end) {
            add(line, words);
            return;
        }
        for (; words < field && line.size < reason::capacity; ++words)
            line.text[line.size++] = static_cast<unsigned char>(*words);
        add_field(std::string_view(field + 1, end - field - 1));
        words = end + 1;
    }
}

// Words with the fault's numbers in them: {at}, {asked}, {left}, {found} and
// {what} stand for its fields, and {byte} for the value found as a byte in
// hex.
static void add_fault(reason& line, const char* words, const record_fault& fault)
{
    add_with_fields(line, words, [&](std::string_view name) {
        char hex[8];
        if (name == "what") {
            add(line, what_of(fault));
        } else if (name == "byte") {
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(fault.found & 0xFF));
            add(line, hex);
        } else {
            add_number(line, name == "at"      ? fault.word_at
                             : name == "asked" ? static_cast<std::int64_t>(fault.asked)
                             : name == "left"  ? static_cast<std::int64_t>(fault.left)
                                               : static_cast<std::int64_t>(fault.found));
        }
    });
}

// Words with a line fault's fields in them (wording::line_fault).
static void add_line_fault(const report_subject& subject, reason& line, const char* words, const line_fault& fault)
{
    add_with_fields(line, words, [&](std::string_view name) {
        char shown[16];
        if (name == "page") {
            add(line, fault.page);
        } else if (name == "character") {
            std::snprintf(shown, sizeof shown, "U+%04" PRIX32, fault.character);
            add(line, shown);
        } else if (name == "bytes") {
            for (std::size_t at = 0; at < fault.size; ++at) {
                std::snprintf(shown, sizeof shown, at ? " %02X" : "%02X", fault.bytes[at]);
                add(line, shown);
            }
        } else {
            add_number(line, name == "line" ? fault.line.number
                             : name == "at" ? fault.at
                                            : static_cast<std::int64_t>(fault.longest - subject.asa));
        }
    });
}

// The layout that reads the record file whole, where one does: a hint for a
// person at a terminal, from a regular file alone (read where it lies, and
// only then).
static void add_layout_hint(const report_subject& subject, reason& line, bool but_be16)
{
    char options[128];
    bool first_part = false;
    if (subject.to_records || subject.in->size < 0 || !subject.layout_reading_whole ||
        !subject.layout_reading_whole(subject.in->file, but_be16, options, sizeof options, &first_part))
        return;
    add(line, "; ");
    add(line, options);
    add(line, first_part ? " reads its first 64 MiB whole as text" : " reads it whole as text");
}

void check_printed(bool printed)
{
    CHECK(printed, "!ferror(stdout)");
}

void note_data_ended(const report_subject& subject, std::int64_t at, std::int64_t after)
{
    // The data ended there at a zero length, not at a file that shrank.
    unsigned char word[2];
    if (read_at(subject.in->file, word, 2, at) != 2 || word[0] != 0 || word[1] != 0)
        return;
    reason line;
    add(line, "recflat: ");
    add_in(subject, line);
    add(line, ": the zero length word at byte ");
    add_number(line, at);
    add(line, " ends the data, and ");
    add_number(line, after);
    add(line, after == 1 ? " byte after it is left unread" : " bytes after it are left unread");
    add_layout_hint(subject, line, true);
    write_terminal_line(2, line.text, line.size);
}

// Words with the fields of a byte that the page leaves undefined
// (wording::undefined_byte).
static void add_byte_fault(reason& line, const char* words, const byte_fault& fault)
{
    add_with_fields(line, words, [&](std::string_view name) {
        char shown[8];
        if (name == "page") {
            add(line, fault.page);
        } else if (name == "value") {
            std::snprintf(shown, sizeof shown, "0x%02X", fault.value);
            add(line, shown);
        } else {
            add_number(line, name == "record" ? fault.record : name == "from" ? fault.record_at : fault.at);
        }
    });
}

static const check_words words_of_checks[] = {
    {"in", "cannot open ", about::record_file, "", cause::system, wording::plain},
    {"in != stdout", "standard output goes to the record file ", about::record_file, "", cause::none,
     wording::stream_onto_the_record_file},
    {"out", "cannot open ", about::text_file, "", cause::system, wording::plain},
    {"out != in", "", about::text_file, " is the record file under another name", cause::none,
     wording::record_file_again},
    {"out != stdout", "", about::text_file, " is where standard output goes", cause::none, wording::plain},
    {"out != stderr", "", about::text_file, " is where standard error goes", cause::none, wording::plain},
    {"ftruncate(out, 0) == 0", "cannot empty ", about::text_file, "", cause::system, wording::plain},
    {"fill_standard_streams()", "cannot open the null device in place of a closed standard stream",
     about::nothing, "", cause::system, wording::plain},
    {"result == len", "cannot read ", about::record_file, "", cause::reading, wording::cut_record},
    {"!ferror(in)", "cannot read ", about::record_file, "", cause::reading, wording::plain},
    {"byte_defined", "record {record} of ", about::record_file,
     ", from byte {from}, holds byte {value} at byte {at}, which {page} leaves undefined", cause::none,
     wording::undefined_byte},
    {"result >= 0", "cannot write ", about::text_file, "", cause::writing, wording::plain},
    {"fclose(out) == 0", "cannot write out, flush or close ", about::text_file, "", cause::writing,
     wording::plain},
    {"!ferror(stdout)", "cannot write to standard output", about::nothing, "", cause::system,
     wording::completion_line},
    {},
};

static bool same_names(const path_char* a, const path_char* b)
{
    if (!a || !b)
        return false;
    for (; *a || *b; ++a, ++b)
        if (*a != *b)
            return false;
    return true;
}

// What a failed check means, in words: the file, and the system's reason for
// a call that failed, or what was wrong. A check with no row says nothing
// more (the tests give every check one).
void explain(const report_subject& subject, run_failure& failed)
{
    const char* check = failed.check;
    int error = failed.error;
    // What the words tell: the offset of a fault, and the error of a call
    // that failed; none where they tell neither.
    failed.offset = -1;
    failed.error = 0;
    failed.reason_size = 0;
    record_fault fault = last_record_fault();
    const check_words* row = nullptr;
    // The first row of the check, where the way back's go first: a check
    // both ways may say other words of each.
    auto look_in = [&](const check_words* table) {
        for (; table && table->check && !row; ++table)
            if (std::strcmp(table->check, check) == 0)
                row = table;
    };
    if (subject.to_records) {
        look_in(words_of_line_checks);
        for (const layout_name& layout : layout_names)
            look_in(layout.line_words);
    }
    look_in(words_of_checks);
    const check_words* general = row;
    for (const layout_name& layout : layout_names)
        look_in(layout.words);
    bool of_a_layout = row != general;
    bool of_print_control = !row;
    look_in(print_control_words);
    if (!row)
        return;
    reason line;
    add(line, "recflat: ");
    bool record_cut = row->special == wording::cut_record && !read_failed(*subject.in);
    if (row->special == wording::stream_onto_the_record_file && !subject.in_path) {
        add(line, subject.to_records ? "standard output goes to the file standard input reads the text from"
                                     : "standard output goes to the file standard input reads the records from");
    } else if (row->special == wording::line_fault) {
        line_fault fault = last_line_fault();
        add_line_fault(subject, line, row->before, fault);
        add_in(subject, line);
        add_line_fault(subject, line, row->after, fault);
        if (fault.longest > 0 && subject.asa)
            add(line, " (--asa's print control takes a byte of the record)");
    } else if (row->special == wording::undefined_byte) {
        add_byte_fault(line, row->before, last_byte_fault());
        add_in(subject, line);
        add_byte_fault(line, row->after, last_byte_fault());
    } else if (row->special == wording::completion_line) {
        add(line, subject.opened->done_stream == 2 ? "cannot write to standard error"
                                                   : "cannot write to standard output");
    } else if (record_cut || row->special == wording::longest_record) {
        add_in(subject, line);
    } else {
        add_about_files(subject, line, row->before);
        if (row->file == about::record_file)
            add_in(subject, line);
        else if (row->file == about::text_file)
            add_out(subject, line);
    }
    if (row->special == wording::line_fault || row->special == wording::undefined_byte) {
        // Said whole above.
    } else if (record_cut) {
        add(line, " ends inside a record: the ");
        add(line, what_of(fault));
        add(line, " at byte ");
        add_number(line, fault.word_at);
        add(line, " asks for ");
        add_number(line, static_cast<std::int64_t>(fault.asked));
        add(line, " bytes, ");
        add_number(line, static_cast<std::int64_t>(fault.left));
        add(line, fault.left == 1 ? " is left" : " are left");
    } else if (row->special == wording::longest_record) {
        add(line, row->after);
        add_number(line, fault.word_at);
        add(line, " gives 65535, one more than the longest record");
    } else if (row->special == wording::fault) {
        add_fault(line, row->after, fault);
    } else if (row->special == wording::record_file_again &&
               subject.opened->text_refused == opening::device_in_use) {
        add(line, " is a device that a mounted file system or swap keeps its data on");
    } else if (row->special == wording::record_file_again &&
               subject.opened->text_refused == opening::looks_empty) {
        add_about_files(subject, line, " looks empty through a file system whose view may lag behind, where the record "
                              "file is not, and may be it: remove it, or name a new file");
    } else if (row->special == wording::record_file_again &&
               same_names(subject.in_path, subject.out_path)) {
        add_about_files(subject, line, " is the record file itself");
    } else {
        add_about_files(subject, line, row->after);
        // The error of the call that failed: on a stream's thread, its own.
        if (row->error == cause::reading && read_error(*subject.in))
            error = read_error(*subject.in);
        else if (row->error == cause::writing && write_error(*subject.out))
            error = write_error(*subject.out);
        if (row->error != cause::none) {
            add_error(line, error);
            failed.error = error;
        }
    }
    // A record file that another layout reads: which one.
    if (of_a_layout || record_cut)
        add_layout_hint(subject, line, false);
    // recflat --guess x.rec named two files.
    if (!subject.to_records && subject.in_path && subject.out_path && is_word(subject.in_path, "--guess")) {
        add(line, "; --guess=");
        add_out(subject, line);
        add(line, ", one argument, guesses the layout of ");
        add_out(subject, line);
    }
    // Where the fault lies in the file read: the record's header, or the
    // line's start.
    if (of_a_layout || of_print_control || record_cut)
        failed.offset = fault.word_at;
    else if (row->special == wording::undefined_byte)
        failed.offset = last_byte_fault().record_at;
    else if (row->special == wording::line_fault)
        failed.offset = last_line_fault().line.at;
    for (std::size_t at = 0; at < line.size; ++at)
        failed.reason[at] = line.text[at];
    failed.reason_size = line.size;
}

void print_report(const run_failure& failed, const opening& opened)
{
    static const char notice[] =
        "\r\nThis application has requested the Runtime to terminate it in an unusual way.\n"
        "Please contact the application's support team for more information.\r\n";
    char report[512];
    int size = std::snprintf(report, sizeof report, "Assertion failed: %s, file %s, line %d\r\n",
                             failed.check, failed.source, failed.line);
    if (!opened.lines_to[2])
        return;
    if (size > 0)
        write_standard(2, report, size < (int) sizeof report ? size : sizeof report - 1);
    write_standard(2, notice, sizeof notice - 1);
    // A terminal is read by a person: one more line says why.
    if (is_terminal(2) && failed.reason_size > 0)
        write_terminal_line(2, failed.reason, failed.reason_size);
}

}  // namespace recflat
