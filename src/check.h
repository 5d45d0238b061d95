// Failed checks: every condition that can go wrong in recflat is a check
// that ends the run, and comes back to where the run started with its text,
// its place and the system's error.
#ifndef RECFLAT_CHECK_H
#define RECFLAT_CHECK_H

#include <csetjmp>

namespace recflat {

// Goes back to the innermost trial set on this thread, with the check's
// text, the file and line of its call, and the system's error as the check
// found it.
[[noreturn]] void report_failed_check(const char* text, const char* file, int line);

// Where a failed check goes back to: each run of the library sets one around
// what it does (run_checked, in conversion.h), and --guess one around each
// layout's trial of its checked reads. Trials nest: the one set before is
// the one after.
struct check_trial {
    std::jmp_buf back;
    const char* failed;
    const char* file;
    int line;
    int error;
    check_trial* before;
};
extern thread_local check_trial* trial;

// The text is the one the report shows, so it is fixed for each check: the
// check texts are a contract of the program's output, kept as they were when
// they named the C library's calls (fclose, ferror), which the code no longer
// makes. Keep each CHECK on one line: its report names that line, compilers
// take it from different ends of a call split over lines (GCC the first,
// clang the last), and the tests find it as the one line of the call.
#define CHECK(condition, text) \
    ((condition) ? (void)0 : report_failed_check(text, __FILE__, __LINE__))

}  // namespace recflat

#endif
