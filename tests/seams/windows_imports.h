// For the Windows test builds that stand in for what Wine never shows: a call
// that the program makes of the system, through its own import table, goes to
// the test's stand-in instead, which may call the system's in turn. The
// program's code is the shipped one; only the system's answers differ.
#ifndef RECFLAT_TESTS_WINDOWS_IMPORTS_H
#define RECFLAT_TESTS_WINDOWS_IMPORTS_H

#include <windows.h>

// The table's entry for a call, as the linker names it.
#define IMPORT_OF(call) extern "C" decltype(&call) __imp_##call

// Puts stand_in in the entry and returns the system's call that it held.
template <class Call> Call replace_import(Call* entry, Call stand_in)
{
    DWORD was;
    VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &was);
    Call system = *entry;
    *entry = stand_in;
    VirtualProtect(entry, sizeof *entry, was, &was);
    return system;
}

#endif
