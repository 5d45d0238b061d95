// Opening both files, and every refusal, in the order that keeps the records
// safe: nothing is emptied before every question about the files is
// answered, and closed standard streams are filled only after both opens.
#ifndef RECFLAT_OPEN_FILES_H
#define RECFLAT_OPEN_FILES_H

#include "files.h"
#include "input_stream.h"
#include "output_stream.h"

namespace recflat {

// What the run needs to know of the opening, filled in as each question is
// answered, so that a check that fails on the way knows it too.
struct opening {
    // Whether recflat's own lines (the completion line, a report, its reason
    // line) may go to standard output (1) and standard error (2): a stream
    // that may be the record file or the text file gets none, so that they
    // can't harm the files the refusals protect. Until the files are open,
    // nothing there is at risk.
    bool lines_to[3] = {false, true, true};
    // Why the text file is refused as one that may hold the record file.
    enum refusal { none, record_file, device_in_use, looks_empty } text_refused = none;
    // Where the completion line goes: standard error where the text goes to
    // standard output.
    int done_stream = 1;
    // The command line's opening: the standard streams are the process's, and
    // recflat's own lines go to them, so the files are checked against them
    // too, and closed ones are filled.
    bool of_the_command_line = false;
};

// Opens the record file (a null path: standard input) and the text file
// (null: standard output), each once; refuses standard output that goes to
// the record file, and a text file that is the record file (or may be: one
// that looks empty through a cache, a block device a mount or swap uses) or
// that standard output or standard error writes to; then empties the text
// file. Each refusal is a failed check.
// Opens the record file alone (null: standard input), for --guess: a file
// that can't be opened is the same failed check.
void open_record_file(input_stream& in, const path_char* in_path);

void open_files(input_stream& in, const path_char* in_path, output_stream& out,
                const path_char* out_path, opening& opened);

}  // namespace recflat

#endif
