// Opening both files, and every refusal, in the order that keeps the records
// safe: nothing is emptied before every question about the files is
// answered, and closed standard streams are filled only after both opens.
#ifndef RECFLAT_OPEN_FILES_H
#define RECFLAT_OPEN_FILES_H

#include "files.h"
#include "input_stream.h"
#include "text_stream.h"

// What the run needs to know of the opening, filled in as each question is
// answered, so that a check that fails on the way knows it too.
struct opening {
    // Standard error is the record file: a report there would harm the file
    // that the refusals protect, so a failed check says nothing, and no
    // completion line goes there.
    bool reports_unwritten = false;
    // Where the completion line goes: standard error where the text goes to
    // standard output.
    int done_stream = 1;
};

// Opens the record file (a null path: standard input) and the text file
// (null: standard output), each once; refuses standard output that goes to
// the record file, and a text file that is the record file or that standard
// output or standard error writes to; then empties the text file. Each
// refusal is a failed check.
void open_files(input_stream& in, const path_char* in_path, text_stream& out,
                const path_char* out_path, opening& opened);

#endif
