// recflat: converts a record file, text records each behind a 16-bit big-endian
// length, into a text file with one CR LF line for each record.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "check.h"
#include "convert.h"
#include "files.h"
#include "line_writer.h"
#include "open_files.h"
#include "progress.h"
#include "report.h"

static input_stream in;
static text_stream out;
static progress shown;
static std::int64_t line_count;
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
    report_on({nullptr, nullptr, &in, &out, &shown, &opened});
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
    const path_char* in_path = first == 1 && is_word(argv[first], "-") ? nullptr : argv[first];
    const path_char* out_path = first == 1 && is_word(argv[first + 1], "-") ? nullptr : argv[first + 1];
    report_on({in_path, out_path, &in, &out, &shown, &opened});
    open_files(in, in_path, out, out_path, opened);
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
    // While it waits, a text pipe whose reader has gone ends the wait: the
    // next write would fail, and it fails now.
    in.before_waiting = [] {
        write_whole_blocks(out);
        show_progress(shown, in.bytes_read, line_count);
        check_written(wait_for_input(in.file, out.file) ? 0 : -1);
    };

    convert(in, out, line_count);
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
