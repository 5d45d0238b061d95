#include "failed_check.h"

#include "check.h"

void report_failed_check(const char* text, const char*, int)
{
    throw failed_check{text};
}

void report_failed_record(const char* text, const char*, int, const record_fault&)
{
    throw failed_check{text};
}
