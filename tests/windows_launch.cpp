// Starts a Windows program with a command line read from a file, as UTF-16, so
// that the tests can hand recflat names no other encoding holds, and can start
// it without standard handles, as a program started from a service or a GUI is.
//
//   windows_launch [--no-standard-handles] PROGRAM COMMAND_LINE_FILE
//
// The file holds the whole command line in UTF-16LE. The exit status is the
// program's, or 125 when it can't be started.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    bool no_handles = argc == 4 && std::wcscmp(argv[1], L"--no-standard-handles") == 0;
    if (argc != 3 + no_handles) {
        std::fputs("usage: windows_launch [--no-standard-handles] PROGRAM COMMAND_LINE_FILE\n", stderr);
        return 125;
    }
    FILE* file = _wfopen(argv[2 + no_handles], L"rb");
    if (!file)
        return 125;
    std::vector<wchar_t> line;
    for (wchar_t unit; std::fread(&unit, sizeof unit, 1, file) == 1;)
        line.push_back(unit);
    std::fclose(file);
    line.push_back(L'\0');

    STARTUPINFOW start{};
    start.cb = sizeof start;
    if (no_handles) {
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = start.hStdOutput = start.hStdError = nullptr;
    }
    PROCESS_INFORMATION process;
    if (!CreateProcessW(argv[1 + no_handles], line.data(), nullptr, nullptr, !no_handles, 0, nullptr,
                        nullptr, &start, &process))
        return 125;
    DWORD status = 125;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
