// The report of a failed check: the words that say why, from the tables of
// every check's words, and the command line's report of its fixed lines on
// standard error, and on a terminal that line.
#ifndef RECFLAT_REPORT_H
#define RECFLAT_REPORT_H

#include "files.h"
#include "input_stream.h"
#include "open_files.h"
#include "progress.h"
#include "output_stream.h"

namespace recflat {

// What a report looks at: the two files as the command line named them (null
// for a standard stream), the run's streams and what the opening found. Set
// before anything can fail.
struct report_subject {
    const path_char* in_path;
    const path_char* out_path;
    input_stream* in;
    output_stream* out;
    const opening* opened;
    // The way back: in is the text file, and out the record file.
    bool to_records;
    // --asa: a record holds its line's print control before its text.
    bool asa = false;
    // For a person at a terminal: the options of the layout and encoding
    // that read the record file whole, where one does (as the guess's
    // layout_reading_whole says them); none, no such hint.
    bool (*layout_reading_whole)(int file, bool but_be16, char* options, std::size_t size,
                                 bool* first_part) = nullptr;
    // What the words call a file with no path: a standard stream, or what
    // the library's caller names its own.
    const char* in_name = "standard input";
    const char* out_name = "standard output";
};
// A failed check as a run ends with it: its text, the source file and line
// of the check, the system's error as the check found it, the offset in the
// file read of the record's header at fault (or of the line's start; -1:
// none) and the reason line's words.
struct run_failure {
    const char* check;
    const char* source;
    int line;
    int error;
    std::int64_t offset;
    path_char reason[2048];
    std::size_t reason_size;
};

// Fills in the failure's offset and reason line from its check and the
// faults this thread's checks found, and keeps its error only where the
// words name it (a stream's thread's own, for its reads and writes): nothing
// for a check with no words (the tests give every check some).
void explain(const report_subject& subject, run_failure& failed);

// The command line's report of a failure: its fixed lines on standard error,
// and there on a terminal, read by a person, the reason line; nothing where
// standard error may be one of the files.
void print_report(const run_failure& failed, const opening& opened);

// What recflat was asked to print: a line that can't be written is a failed
// check.
void check_printed(bool printed);

// On a terminal: be16's zero length word at at ended the data, and after
// bytes of the record file were left unread; with the layout that reads it
// whole, if one does.
void note_data_ended(const report_subject& subject, std::int64_t at, std::int64_t after);

}  // namespace recflat

#endif
