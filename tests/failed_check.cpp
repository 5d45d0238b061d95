#include "failed_check.h"

#include "check.h"

void report_failed_check(const char* text, const char*, int)
{
    throw failed_check{text};
}
