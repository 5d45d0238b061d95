// recflat: converts a record file, text records each behind a 16-bit big-endian
// length, into a text file with one CR LF line for each record.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "check.h"
#include "files.h"
#include "line_writer.h"
#include "open_files.h"
#include "progress.h"
#include "record_reader.h"

static input_stream in;
static text_stream out;
static progress shown;
static std::int64_t line_count;
// The two files as the command line named them; - is a standard stream.
static const path_char* in_path;
static const path_char* out_path;
static bool in_standard;
static bool out_standard;
static opening opened;

// Closes the files still open, in the order they were opened; returns how many
// closed without an error.
int close_all_files()
{
    int closed = 0;
    if (in.open && close_input(in) == 0)
        ++closed;
    if (out.open && close_text(out) == 0)
        ++closed;
    return closed;
}

// The line that says why, as a terminal shows it: control characters in
// names as \xHH.
struct reason {
    static constexpr std::size_t capacity = 2048;
    path_char text[capacity];
    std::size_t size = 0;
};

static void add(reason& line, const char* words)
{
    for (; *words && line.size < reason::capacity; ++words)
        line.text[line.size++] = static_cast<unsigned char>(*words);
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
    if (standard)
        return add(line, standard_name);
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

static void add_in(reason& line)
{
    add_name(line, in_path, "standard input", in_standard);
}

static void add_out(reason& line)
{
    add_name(line, out_path, "standard output", out_standard);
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

// What a failed check means, in words: the file, and the system's reason for
// a call that failed, or what was wrong.
static void explain(const char* check, int error)
{
    auto is = [=](const char* text) { return std::strcmp(check, text) == 0; };
    reason line;
    add(line, "recflat: ");
    if (is("in")) {
        add(line, "cannot open ");
        add_in(line);
        add_error(line, error);
    } else if (is("in != stdout")) {
        if (in_standard) {
            add(line, "standard output goes to the file standard input reads the records from");
        } else {
            add(line, "standard output goes to the record file ");
            add_in(line);
        }
    } else if (is("out")) {
        add(line, "cannot open ");
        add_out(line);
        add_error(line, error);
    } else if (is("out != in")) {
        add_out(line);
        bool one_name = !in_standard && !out_standard;
        for (std::size_t at = 0; one_name && (out_path[at] || in_path[at]); ++at)
            one_name = out_path[at] == in_path[at];
        add(line, one_name ? " is the record file itself" : " is the record file under another name");
    } else if (is("out != stdout") || is("out != stderr")) {
        add_out(line);
        add(line, is("out != stdout") ? " is where standard output goes"
                                      : " is where standard error goes");
    } else if (is("ftruncate(out, 0) == 0")) {
        add(line, "cannot empty ");
        add_out(line);
        add_error(line, error);
    } else if (is("fill_standard_streams()")) {
        add(line, "cannot open the null device in place of a closed standard stream");
        add_error(line, error);
    } else if (is("len < (int) sizeof(input_line)-1")) {
        add_in(line);
        add(line, ": the length word at byte ");
        add_number(line, last_record_fault.word_at);
        add(line, " gives 65535, one more than the longest record");
    } else if (is("result == len") && !read_failed(in)) {
        add_in(line);
        add(line, " ends inside a record: the length word at byte ");
        add_number(line, last_record_fault.word_at);
        add(line, " asks for ");
        add_number(line, static_cast<std::int64_t>(last_record_fault.asked));
        add(line, " bytes, ");
        add_number(line, static_cast<std::int64_t>(last_record_fault.left));
        add(line, last_record_fault.left == 1 ? " is left" : " are left");
    } else if (is("!ferror(in)") || is("result == len")) {
        add(line, "cannot read ");
        add_in(line);
        add_error(line, ring_failed(in.ring) ? in.ring.error : error);
    } else if (is("result >= 0") || is("fclose(out) == 0")) {
        add(line, is("result >= 0") ? "cannot write " : "cannot write out, flush or close ");
        add_out(line);
        add_error(line, write_failed(out) ? out.ring.error : error);
    } else {
        add(line, opened.done_stream == 2 ? "cannot write to standard error"
                                   : "cannot write to standard output");
        add_error(line, error);
    }
    write_terminal_line(2, line.text, line.size);
}

void report_failed_check(const char* text, const char* file, int line)
{
    // The failed call's error, before anything else can change it.
    int error = system_error();
    erase_progress(shown);
    // The text file is left as a stream that writes each 4,096-byte block as it
    // fills would leave it: the whole blocks reach the file, the rest is lost.
    // Should they fail to, that failure is the one reported, as it would have
    // come first.
    write_whole_blocks(out);
    static const char notice[] =
        "\r\nThis application has requested the Runtime to terminate it in an unusual way.\n"
        "Please contact the application's support team for more information.\r\n";
    char report[512];
    int size = std::snprintf(report, sizeof report, "Assertion failed: %s, file %s, line %d\r\n",
                             text, file, line);
    if (opened.reports_unwritten)
        std::_Exit(3);
    if (size > 0)
        write_standard(2, report, size < (int) sizeof report ? size : sizeof report - 1);
    write_standard(2, notice, sizeof notice - 1);
    // A terminal is read by a person: one more line says why.
    if (is_terminal(2))
        explain(text, error);
    std::_Exit(3);
}

// Writes lines to standard output (1) or standard error (2) at once, not
// through a C stream: one that had no descriptor behind it at start-up would
// stay broken.
static bool print_lines(int stream, std::initializer_list<const char*> texts)
{
    for (const char* text : texts) {
        char line[128];
        int size = std::snprintf(line, sizeof line, "%s%s", text, output_newline);
        if (size <= 0 || size >= (int) sizeof line || !write_standard(stream, line, size))
            return false;
    }
    return true;
}

// The same, for what recflat was asked for: a line that can't be written is a
// failed check.
static void report_lines(int stream, std::initializer_list<const char*> texts)
{
    CHECK(print_lines(stream, texts), "!ferror(stdout)");
}

static const char usage[] = "Usage: recflat in.ASCII out.TXT";

static void print_help()
{
    report_lines(1, {
        usage,
        "Converts a record file (text records, each behind a 16-bit big-endian",
        "length and padded to an even size) into a text file with one CR LF line",
        "for each record, and prints how many lines it converted.",
        "",
        "  -           as either file: standard input, or standard output, whose",
        "              completion line then goes to standard error",
        "  --          before the two files: a file named - or --help is a file",
        "  --help      this summary",
        "  --version   the version and the licence",
        "",
        "Exit status: 0 when every record is converted and the text is on its",
        "device, 1 for a usage error, 3 when a check fails (its report goes to",
        "standard error). RECFLAT_PROGRESS=0 hides the progress line, and",
        "RECFLAT_SYNC=0 leaves the text in the system's cache.",
#ifdef _WIN32
        "More: README.txt, which comes with recflat.exe.",
#else
        "More: man recflat.",
#endif
    });
}

// Whether a command-line argument is the word.
static bool is_word(const path_char* argument, const char* word)
{
    for (; *word; ++argument, ++word)
        if (*argument != static_cast<unsigned char>(*word))
            return false;
    return *argument == 0;
}

// Whether the environment turns a setting off: 0, as a user may type it, with
// spaces around it (cmd's "set NAME=0 " keeps the space).
static bool setting_off(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return false;
    while (*value == ' ' || *value == '\t')
        ++value;
    if (*value++ != '0')
        return false;
    while (*value == ' ' || *value == '\t')
        ++value;
    return *value == '\0';
}

static int run(int argc, path_char** argv)
{
    prepare_standard_streams();
    // A build for processors with an instruction set this one lacks would
    // crash at the first short line: it says so instead.
    if (const char* missing = scan_missing()) {
        char message[128];
        int size = std::snprintf(message, sizeof message,
                                 "recflat: this build needs a processor with %s%s", missing,
                                 output_newline);
        write_standard(2, message, size);
        return 1;
    }
    if (argc == 2 && is_word(argv[1], "--help")) {
        print_help();
        return 0;
    }
    if (argc == 2 && is_word(argv[1], "--version")) {
        report_lines(1, {"recflat " RECFLAT_VERSION,
                         "MIT License, Copyright (c) 2026 the recflat authors; no warranty."});
        return 0;
    }
    // Two files; - names a standard stream, unless -- comes before them.
    int first = argc == 4 && is_word(argv[1], "--") ? 2 : 1;
    if (argc - first != 2) {
        print_lines(1, {usage});
        return 1;
    }
    in_path = argv[first];
    out_path = argv[first + 1];
    in_standard = first == 1 && is_word(in_path, "-");
    out_standard = first == 1 && is_word(out_path, "-");
    open_files(in, in_standard ? nullptr : in_path, out, out_standard ? nullptr : out_path, opened);
    // For scratch files, the text may stay in the system's cache.
    if (setting_off("RECFLAT_SYNC"))
        out.to_device = false;
    // The text of a record file larger than one read goes through every batch.
    if (in.size > static_cast<std::int64_t>(read_size))
        use_large_pages(out);
    std::atexit([] {
        erase_progress(shown);
        close_all_files();
    });
    // The progress line goes to a terminal, and never one that the record
    // file is typed at or the text goes to, where it would stand in the way.
    bool progress_wanted = is_terminal(2) && !is_terminal(in.file) && !is_terminal(out.file) &&
                           !setting_off("RECFLAT_PROGRESS");
    start_progress(shown, progress_wanted, in.size);
    in.after_read = [] { show_progress(shown, in.bytes_read, line_count); };
    // Before recflat waits for more records, the lines so far are in the file,
    // or their failed write is reported, and the progress line shows them.
    // While it waits, a text pipe whose reader has gone ends the wait.
    in.before_waiting = [] {
        write_whole_blocks(out);
        show_progress(shown, in.bytes_read, line_count);
        wait_for_records(out, in.file);
    };

    for (record_text record; read_record(in, record);) {
        write_line(out, record);
        ++line_count;
        line_count += write_short_lines(in, out);
    }
    // The last lines reach the disk only now: a failure here is no success.
    write_whole_blocks(out);
    // A file reported done is on the device, and so is its name.
    bool new_name = out.created && out.to_device;
    CHECK(close_text(out) == 0 && (!new_name || flush_folder_of(out_path)), "fclose(out) == 0");
    erase_progress(shown);
    char done[64];
    std::snprintf(done, sizeof done, "Done, %" PRId64 " lines converted", line_count);
    // Standard error that is the record file takes no completion line either.
    if (!(opened.done_stream == 2 && opened.reports_unwritten))
        report_lines(opened.done_stream, {done});
    return 0;
}

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    return run(argc, argv);
}
