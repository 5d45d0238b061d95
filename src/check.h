// Failed checks: every condition that can go wrong in recflat is a check that
// reports itself and ends the run.
#ifndef RECFLAT_CHECK_H
#define RECFLAT_CHECK_H

#include <csetjmp>

// Writes the report of a failed check to standard error and ends the process
// with status 3. First the text file gets its whole blocks so far, as a stream
// that writes each block as it fills would have written them; should that
// write fail, its own check is the one reported (the stream, failed by then,
// writes nothing more). Then no exit handler runs and nothing else is written.
[[noreturn]] void report_failed_check(const char* text, const char* file, int line);

// A trial of the checked reads, which --guess makes of every layout: while
// one is set, a failed check goes back to the trial's setjmp with its text
// instead of reporting it. The conversion never sets one.
struct check_trial {
    std::jmp_buf back;
    const char* failed;
};
extern check_trial* trial;

// The text is the one the report shows, so it is fixed for each check: the
// check texts are a contract of the program's output, kept as they were when
// they named the C library's calls (fclose, ferror), which the code no longer
// makes. Keep each CHECK on one line: its report names that line, compilers
// take it from different ends of a call split over lines (GCC the first,
// clang the last), and the tests find it as the one line of the call.
#define CHECK(condition, text) \
    ((condition) ? (void)0 : report_failed_check(text, __FILE__, __LINE__))

#endif
