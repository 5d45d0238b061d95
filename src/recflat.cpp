// recflat: converts a record file, text records in one of several layouts (by
// default each behind a 16-bit big-endian length), into a text file with one
// CR LF line for each record.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "check.h"
#include "conversion.h"
#include "encodings.h"
#include "files.h"
#include "guess.h"
#include "layout.h"
#include "open_files.h"
#include "progress.h"
#include "report.h"
#include "text_lines.h"
#include "words.h"

using namespace recflat;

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
    check_printed(print_lines(stream, texts));
}

static const char usage[] = "Usage: recflat in.ASCII out.TXT";

// Writes words as lines under an option, each as long as fits in the help's
// width: a line breaks only between words.
static void report_words(int stream, const char* words)
{
    constexpr std::size_t indent = 14, width = 75;
    char line[width + 1];
    std::size_t size = 0;
    while (*words) {
        // A word longer than a line is cut to one.
        std::size_t word = std::min(std::strcspn(words, " "), width - indent - 1);
        if (size > indent && size + 1 + word > width) {
            line[size] = '\0';
            report_lines(stream, {line});
            size = 0;
        }
        if (size == 0) {
            std::memset(line, ' ', indent);
            size = indent;
        } else {
            line[size++] = ' ';
        }
        std::memcpy(line + size, words, word);
        size += word;
        words += std::strcspn(words, " ");
        words += *words == ' ';
    }
    line[size] = '\0';
    report_lines(stream, {line});
}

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
        "  --layout NAME",
    });
    char layouts[1100];
    std::snprintf(layouts, sizeof layouts, "how the records lie: %s", layout_help());
    report_words(1, layouts);
    report_lines(1, {
        "  --encoding NAME",
        "              the records' text: bytes (the default, every byte as it is),",
        "              or a code page decoded into UTF-8: IBM037, IBM273, IBM277,",
        "              IBM278, IBM280, IBM284, IBM285, IBM297, IBM424, IBM500, IBM870,",
        "              IBM871, IBM875, IBM1025, IBM1026, IBM1047, IBM1112, IBM1122,",
        "              IBM1123, IBM1140 to IBM1149, IBM1153, IBM1154, IBM1156 to",
        "              IBM1158, IBM1160, IBM1164, IBM4971 (or CP and the number),",
        "              ISO-8859-1 (LATIN1); iconv's other names for these work too",
        "              (EBCDIC-CP-US, L1)",
        "  --asa       each record starts with an ASA print control, both ways",
        "  --to-records",
        "              the way back: the first file is a text file, and each of its",
        "              lines (ending in LF or CR LF) becomes a record of the layout,",
        "              its text UTF-8 encoded into the code page; fixed pads with",
        "              spaces and never cuts a line",
        "  --block N   the way back's vb or vbs: the most bytes a block holds, its",
        "              descriptor's four included, from 8 to 32760 (the default)",
        "  --guess=FILE alone: which layouts and encodings read FILE whole as text",
        "  --          last before the two files: a file named - or --help is a file",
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

// What is wrong with the options, for standard error: empty when there are
// none to blame (a wrong count of plain arguments, which the usage line alone
// answers). The argument shown is cut to fit, so the words stay whole.
static char wrong_option[1024];
static std::size_t wrong_size;

static void add_words(const char* words)
{
    for (; *words && wrong_size < sizeof wrong_option; ++words)
        wrong_option[wrong_size++] = *words;
}

// An argument as it was given, in printable ASCII: any other unit as \xHH. A
// long one loses its middle, marked, as long names in reason lines do.
static void add_argument(const path_char* argument)
{
    constexpr std::size_t kept_end = 200;
    auto shown = [](path_char unit, char* as) {
        auto value = static_cast<unsigned>(static_cast<std::make_unsigned_t<path_char>>(unit));
        if (value >= 0x20 && value < 0x7F) {
            as[0] = static_cast<char>(value);
            return 1;
        }
        return std::snprintf(as, 8, value > 0xFF ? "\\x%04X" : "\\x%02X", value);
    };
    char as[8];
    std::size_t size = 0;
    for (const path_char* at = argument; *at; ++at)
        size += shown(*at, as);
    bool cut = size > 2 * kept_end + 3;
    std::size_t from = 0;
    bool marked = false;
    for (const path_char* at = argument; *at; ++at) {
        int piece = shown(*at, as);
        bool head = from + piece <= kept_end, tail = from >= size - kept_end;
        if (cut && !head && !tail) {
            if (!marked)
                add_words("...");
            marked = true;
        } else {
            as[piece] = '\0';
            add_words(as);
        }
        from += piece;
    }
}

// Keeps the line that says what is wrong: the argument between the words.
static bool wrong(const path_char* argument, const char* words, const char* values = "")
{
    add_words("recflat: ");
    add_argument(argument);
    add_words(words);
    add_words(values);
    return false;
}

// What the options ask for: the way (records into text, or back), the
// layout and the encoding, and whether - is a file's name.
struct run_options {
    record_layout layout = {layout_kind::be16, 0};
    const code_page* page = nullptr;
    bool to_records = false;
    bool names_only = false;
};

// Reads the count options before the two files: --layout NAME or
// --layout=NAME, --encoding NAME or --encoding=NAME, --asa, --to-records,
// --block N or --block=N (the way back's vb and vbs alone), each at most
// once, and -- last, after which - is a file's name. Where none of them
// begins with --, any at all are a wrong count of files, which the usage
// line answers alone.
static bool read_options(int count, path_char** options, run_options& asked)
{
    bool any = false;
    for (int at = 0; at < count; ++at)
        any = any || starts_with(options[at], "--");
    if (count > 0 && !any)
        return false;
    enum { layout, encoding, block, to_records, asa, kinds };
    static const char* const names[kinds] = {"--layout", "--encoding", "--block", "--to-records", "--asa"};
    const path_char* given[kinds] = {};
    std::size_t block_size = asked.layout.block;
    const path_char* block_value = nullptr;
    for (int at = 0; at < count; ++at) {
        const path_char* option = options[at];
        if (is_word(option, "--")) {
            if (at != count - 1)
                return wrong(option, " comes last among the options, just before the two files");
            asked.names_only = true;
            continue;
        }
        int kind = 0;
        std::size_t name_size = 0;
        for (; kind < kinds; ++kind) {
            name_size = std::strlen(names[kind]);
            bool takes_value = kind != to_records && kind != asa;
            if (starts_with(option, names[kind]) &&
                (option[name_size] == 0 || (takes_value && option[name_size] == '=')))
                break;
        }
        if (kind == kinds)
            return wrong(option, " is no option: the options are --layout NAME, --encoding NAME, --asa, "
                                 "--to-records, --block N and --");
        const char* values = kind == layout ? layout_values() : kind == encoding ? encoding_values : "8 to 32760";
        const path_char* value = option + name_size;
        if (kind == to_records || kind == asa)
            ;
        else if (*value == '=')
            ++value;
        else if (at + 1 < count)
            value = options[++at];
        else
            return wrong(option, " needs a value: ", values);
        if (given[kind])
            return wrong(option, " comes after the same option: each is given at most once");
        given[kind] = option;
        asked.to_records = asked.to_records || kind == to_records;
        if (kind == layout && !layout_named(value, asked.layout))
            return wrong(value, " is no layout: --layout takes ", values);
        if (kind == encoding && !encoding_named(value, asked.page))
            return wrong(value, " is no encoding: --encoding takes ", values);
        if (kind == block && !is_number(value, 8, 32760, block_size))
            return wrong(value, " is no block size: --block takes ", values);
        if (kind == block)
            block_value = value;
    }
    bool blocks = asked.layout.kind == layout_kind::vb || asked.layout.kind == layout_kind::vbs;
    if (given[block] && (!asked.to_records || !blocks))
        return wrong(given[block], " is for the way back into vb and vbs records alone: --to-records --layout vb or vbs");
    // A block of 8 holds an empty record alone, and every record has a print
    // control.
    if (given[block] && given[asa] && block_size < 9)
        return wrong(block_value, " is no block size with --asa: --block takes 9 to 32760 with it");
    asked.layout.block = block_size;
    asked.layout.asa = given[asa] != nullptr;
    asked.layout.newline = newline_of(asked.page);
    return true;
}

static void say_wrong_option()
{
    if (wrong_size == 0)
        return;
    add_words(output_newline);
    write_standard(2, wrong_option, wrong_size);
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

// The run of the command line, once the conversion's room is there: every
// failed check comes back to run's report.
static int run_command(conversion& run, progress& shown, int argc, path_char** argv)
{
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
    // One argument, so that --guess and a file stay two files.
    if (argc == 2 && starts_with(argv[1], "--guess=")) {
        const path_char* path = is_word(argv[1] + 8, "-") ? nullptr : argv[1] + 8;
        run.subject.in_path = path;
        open_record_file(run.in, path);
        return guess_layout(run.in, path);
    }
    // Two files, last; - names a standard stream, unless -- comes before them.
    run_options asked;
    if (argc < 3 || !read_options(argc - 3, argv + 1, asked)) {
        print_lines(1, {usage});
        if (argc >= 3)
            say_wrong_option();
        return 1;
    }
    const path_char* in_path = !asked.names_only && is_word(argv[argc - 2], "-") ? nullptr : argv[argc - 2];
    const path_char* out_path = !asked.names_only && is_word(argv[argc - 1], "-") ? nullptr : argv[argc - 1];
    run.subject = {in_path, out_path, &run.in, &run.out.stream, &run.opened, asked.to_records, asked.layout.asa,
                   is_terminal(2) ? layout_reading_whole : nullptr};
    run.layout = asked.layout;
    run.page = asked.page;
    run.to_records = asked.to_records;
    // For scratch files, the text may stay in the system's cache.
    run.cached = setting_off("RECFLAT_SYNC");
    run.opened.of_the_command_line = true;
    open_step(run, in_path, out_path);
    // The progress line goes to a terminal, and never one that the record
    // file is typed at or the text goes to, where it would stand in the way.
    bool progress_wanted = is_terminal(2) && !is_terminal(run.in.file) && !is_terminal(run.out.stream.file) &&
                           !setting_off("RECFLAT_PROGRESS");
    start_progress(shown, progress_wanted, run.in.size);
    run.progress = [](void* shown, std::int64_t read, std::int64_t lines) {
        show_progress(*static_cast<progress*>(shown), read, lines);
    };
    run.progress_context = &shown;
    convert_step(run, out_path);
    // be16's zero length ends the data, where a file of another layout may
    // go on: a terminal hears how much is left (from the size: a pipe's rest
    // is never read).
    std::int64_t data_end = read_offset(run.in);
    bool ended_early = !asked.to_records && asked.layout.kind == layout_kind::be16 && run.in.size > data_end;
    erase_progress(shown);
    char done[64];
    std::snprintf(done, sizeof done, "Done, %" PRId64 " lines converted", run.line_count);
    // A stream that may be the record file or the text file takes no
    // completion line.
    if (run.opened.lines_to[run.opened.done_stream])
        report_lines(run.opened.done_stream, {done});
    if (ended_early && run.opened.lines_to[2] && is_terminal(2))
        note_data_ended(run.subject, data_end - 2, run.in.size - data_end);
    return 0;
}

static int run(int argc, path_char** argv)
{
    prepare_standard_streams();
    conversion* run = new_conversion(nullptr, nullptr);
    if (!run) {
        write_standard(2, "recflat: out of memory", 22);
        write_standard(2, output_newline, std::strlen(output_newline));
        return 3;
    }
    progress shown = {};
    int status = 0;
    // A failed check ends the process with status 3 once the run has ended
    // (the whole blocks written, the files closed), after its report; no
    // exit handler runs, and nothing else is written.
    if (!run_checked(*run, [&](conversion& run) { status = run_command(run, shown, argc, argv); })) {
        erase_progress(shown);
        print_report(run->failed, run->opened);
        std::_Exit(3);
    }
    free_conversion(run);
    return status;
}

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    return run(argc, argv);
}
