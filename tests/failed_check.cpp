/*
 * Reports a failed check by throwing its text.
 */
#include "failed_check.h"

#include "check.h"

namespace recflat {

void report_failed_check(const char* text, const char*, int)
{
    // The string copies text, which must not be null.
    throw failed_check{text};
}

}  // namespace recflat
