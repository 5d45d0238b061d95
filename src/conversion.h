// One conversion, both ways, as the library runs it: its streams and rooms,
// what the opening found, and the failure it ends with, if any. Nothing of it
// is shared with another conversion, so that two run side by side on two
// threads; a failed check comes back to the step that ran it.
#ifndef RECFLAT_CONVERSION_H
#define RECFLAT_CONVERSION_H

#include <cstddef>
#include <cstdint>

#include "build_room.h"
#include "check.h"
#include "code_pages.h"
#include "input_stream.h"
#include "layout.h"
#include "open_files.h"
#include "report.h"
#include "text_lines.h"

namespace recflat {

struct conversion {
    input_stream in;
    text_lines out;  // out.stream is the file written, the record file on the way back
    build_room room;
    record_layout layout;
    const code_page* page;
    bool to_records;
    std::int64_t line_count;
    // The text may stay in the system's cache: it is not put on its device.
    bool cached;
    opening opened;
    report_subject subject;
    // Called with context after each read, on the thread that converts.
    void (*progress)(void* context, std::int64_t read, std::int64_t lines);
    void* progress_context;
    // Called as often: true ends the run as a failed check of its own,
    // cancelled_check.
    bool (*cancel)(void* context);
    void* cancel_context;
    run_failure failed;
};

// The text a cancelled run fails with: no check of the records', and no
// report's.
extern const char cancelled_check[];

// A conversion, zeroed, its report's subject the streams named by in_path
// and out_path (null: a standard stream); null where there is no memory.
// Given back by free_conversion.
conversion* new_conversion(const path_char* in_path, const path_char* out_path);
void free_conversion(conversion* run);

// Runs step(run, context) under a trial. A failed check there (and in any
// call it makes) ends it: the whole blocks stored are written first (should
// that fail, its check is the one kept), the space reserved is given back,
// the reason line's words are made while the files are open, and both files
// are closed, their threads stopped. Returns whether the step ran through;
// if not, run.failed says why.
bool run_checked(conversion& run, void (*step)(conversion& run, void* context), void* context);

template <class step_function>
bool run_checked(conversion& run, step_function&& step)
{
    return run_checked(
        run, [](conversion& run, void* context) { (*static_cast<step_function*>(context))(run); }, &step);
}

// The steps, each inside run_checked: both files opened as open_files opens
// them (null: a standard stream), the text file emptied and its space
// reserved; then the records converted, the text written, put on its device
// with its name, and both files closed.
void open_step(conversion& run, const path_char* in_path, const path_char* out_path);
void convert_step(conversion& run, const path_char* out_path);

}  // namespace recflat

#endif
