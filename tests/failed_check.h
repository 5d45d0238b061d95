// For programs that run the reader and the writer in-process: a failed check
// throws this instead of ending the process.
#ifndef RECFLAT_TESTS_FAILED_CHECK_H
#define RECFLAT_TESTS_FAILED_CHECK_H

#include <string>

namespace recflat {

struct failed_check {
    std::string text;
};

}  // namespace recflat

#endif
