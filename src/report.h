// The report of a failed check: its fixed lines on standard error, and on a
// terminal one line more that says why, from the tables of every check's words.
#ifndef RECFLAT_REPORT_H
#define RECFLAT_REPORT_H

#include "files.h"
#include "input_stream.h"
#include "open_files.h"
#include "progress.h"
#include "output_stream.h"

// What a report looks at: the two files as the command line named them (null
// for a standard stream), the run's streams, its progress line and what the
// opening found. Set before anything can fail.
struct report_subject {
    const path_char* in_path;
    const path_char* out_path;
    input_stream* in;
    output_stream* out;
    progress* shown;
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
};
void report_on(const report_subject& subject);

// What recflat was asked to print: a line that can't be written is a failed
// check.
void check_printed(bool printed);

// On a terminal: be16's zero length word at at ended the data, and after
// bytes of the record file were left unread; with the layout that reads it
// whole, if one does.
void note_data_ended(std::int64_t at, std::int64_t after);

#endif
