// Starts a Windows program with a command line read from a file, as UTF-16, so
// that the tests can hand recflat names no other encoding holds, and can start
// it without standard handles, as a program started from a service or a GUI is,
// or with a named pipe to write to or read from that a one-shot server holds.
//
//   windows_launch [--no-standard-handles] [--serve-pipe NAME FILE]
//                  [--serve-records NAME FILE] PROGRAM COMMAND_LINE_FILE
//
// The file holds the whole command line in UTF-16LE. --serve-pipe makes the
// pipe \\.\pipe\NAME, one instance, before the program starts; it takes the
// first client only and keeps what that client writes in FILE. --serve-records
// makes it the other way: the first client reads FILE's bytes from it, and the
// server then ends as the pipe's documentation says (it flushes, disconnects
// and closes). The exit status is the program's, or 125 when it can't be
// started.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: windows_launch [--no-standard-handles] [--serve-pipe NAME FILE] "
               "[--serve-records NAME FILE] PROGRAM COMMAND_LINE_FILE\n", stderr);
    return 125;
}

// Waits for the first client of the pipe; false when the program ends first.
bool connect(HANDLE pipe, HANDLE process, OVERLAPPED& connecting)
{
    bool connected = ConnectNamedPipe(pipe, &connecting) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected && GetLastError() == ERROR_IO_PENDING) {
        HANDLE either[] = {connecting.hEvent, process};
        DWORD moved;
        connected = WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0 &&
                    GetOverlappedResult(pipe, &connecting, &moved, FALSE);
    }
    return connected;
}

// Sends the file's bytes to the first client, then flushes, disconnects and
// closes the pipe.
void serve_records(HANDLE pipe, HANDLE process, const wchar_t* records)
{
    OVERLAPPED connecting{};
    connecting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::string bytes;
    if (FILE* file = _wfopen(records, L"rb")) {
        for (int c; (c = std::fgetc(file)) != EOF;)
            bytes += static_cast<char>(c);
        std::fclose(file);
    }
    if (connect(pipe, process, connecting)) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            OVERLAPPED writing{};
            writing.hEvent = connecting.hEvent;
            DWORD size = 0;
            DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, 65536));
            if ((!WriteFile(pipe, bytes.data() + sent, part, nullptr, &writing) &&
                 GetLastError() != ERROR_IO_PENDING) ||
                !GetOverlappedResult(pipe, &writing, &size, TRUE))
                break;
            sent += size;
        }
        FlushFileBuffers(pipe);
        DisconnectNamedPipe(pipe);
    }
    CloseHandle(pipe);
    CloseHandle(connecting.hEvent);
}

// Serves one client of the pipe, or none when the program ends first, and
// closes the pipe: a second open by the program finds no server.
void serve_once(HANDLE pipe, HANDLE process, const wchar_t* kept)
{
    OVERLAPPED connecting{};
    connecting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool connected = connect(pipe, process, connecting);
    std::string received;
    for (char data[4096]; connected;) {
        OVERLAPPED reading{};
        reading.hEvent = connecting.hEvent;
        DWORD size = 0;
        if (!ReadFile(pipe, data, sizeof data, nullptr, &reading) && GetLastError() != ERROR_IO_PENDING)
            break;
        if (!GetOverlappedResult(pipe, &reading, &size, TRUE) || size == 0)
            break;
        received.append(data, size);
    }
    CloseHandle(pipe);
    CloseHandle(connecting.hEvent);
    if (FILE* file = _wfopen(kept, L"wb")) {
        std::fwrite(received.data(), 1, received.size(), file);
        std::fclose(file);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int at = 1;
    bool no_handles = false;
    const wchar_t* pipe_name = nullptr;
    const wchar_t* kept = nullptr;
    bool serves_records = false;
    for (; at < argc && std::wcsncmp(argv[at], L"--", 2) == 0; ++at)
        if (std::wcscmp(argv[at], L"--no-standard-handles") == 0)
            no_handles = true;
        else if ((std::wcscmp(argv[at], L"--serve-pipe") == 0 ||
                  std::wcscmp(argv[at], L"--serve-records") == 0) && at + 2 < argc) {
            serves_records = std::wcscmp(argv[at], L"--serve-records") == 0;
            pipe_name = argv[++at];
            kept = argv[++at];
        } else
            return usage();
    if (argc - at != 2)
        return usage();
    FILE* file = _wfopen(argv[at + 1], L"rb");
    if (!file)
        return 125;
    std::vector<wchar_t> line;
    for (wchar_t unit; std::fread(&unit, sizeof unit, 1, file) == 1;)
        line.push_back(unit);
    std::fclose(file);
    line.push_back(L'\0');

    HANDLE pipe = INVALID_HANDLE_VALUE;
    if (pipe_name) {
        DWORD way = serves_records ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
        pipe = CreateNamedPipeW((L"\\\\.\\pipe\\" + std::wstring(pipe_name)).c_str(),
                                way | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            return 125;
    }
    STARTUPINFOW start{};
    start.cb = sizeof start;
    if (no_handles) {
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = start.hStdOutput = start.hStdError = nullptr;
    }
    PROCESS_INFORMATION process;
    if (!CreateProcessW(argv[at], line.data(), nullptr, nullptr, !no_handles, 0, nullptr, nullptr,
                        &start, &process))
        return 125;
    if (pipe != INVALID_HANDLE_VALUE && serves_records)
        serve_records(pipe, process.hProcess, kept);
    else if (pipe != INVALID_HANDLE_VALUE)
        serve_once(pipe, process.hProcess, kept);
    DWORD status = 125;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
