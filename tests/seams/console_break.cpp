// recflat as it gets a Ctrl-C in the middle of a conversion, which Wine can't
// send: once a write of a megabyte is in a file, the handler that recflat gave
// the console is called as the system calls it, on a thread of its own, while
// recflat goes on.
#include "windows_imports.h"

namespace recflat {

IMPORT_OF(SetConsoleCtrlHandler);
IMPORT_OF(WriteFile);

static decltype(&SetConsoleCtrlHandler) system_set_handler;
static decltype(&WriteFile) system_write;
static PHANDLER_ROUTINE handler;

static BOOL WINAPI set_handler(PHANDLER_ROUTINE routine, BOOL add)
{
    if (add)
        handler = routine;
    return system_set_handler(routine, add);
}

static BOOL WINAPI write_then_break(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* at)
{
    BOOL wrote = system_write(file, data, size, written, at);
    static bool broken = false;
    if (wrote && written && *written >= (1u << 20) && handler && !broken) {
        broken = true;
        auto bring = [](void*) -> DWORD { return handler(CTRL_C_EVENT); };
        CloseHandle(CreateThread(nullptr, 0, bring, nullptr, 0, nullptr));
    }
    return wrote;
}

static const bool replaced = [] {
    system_set_handler = replace_import(&__imp_SetConsoleCtrlHandler, set_handler);
    system_write = replace_import(&__imp_WriteFile, write_then_break);
    return true;
}();

}  // namespace recflat
