#include "files.h"

#include <climits>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// A command line holds at most 32,767 UTF-16 units, and each makes at most three
// bytes of UTF-8.
constexpr int longest_path = 32768;

char** utf8_arguments(int argc, wchar_t** argv)
{
    static char paths[2][3 * longest_path];
    static char* arguments[] = {nullptr, paths[0], paths[1], nullptr};
    for (int i = 1; argc == 3 && i < 3; ++i)
        if (!WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, paths[i - 1], sizeof paths[0],
                                 nullptr, nullptr))
            paths[i - 1][0] = '\0';
    return arguments;
}

static const wchar_t* wide_path(const char* path)
{
    static wchar_t wide[longest_path];
    if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, longest_path))
        wide[0] = L'\0';
    return wide;
}

bool open_for_reading(const char* path, int* file)
{
    *file = _wopen(wide_path(path), _O_RDONLY | _O_BINARY);
    return *file >= 0;
}

bool create_for_writing(const char* path, int* file)
{
    *file = _wopen(wide_path(path), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                   _S_IREAD | _S_IWRITE);
    return *file >= 0;
}

// Windows has no inode numbers: a file is known by its volume and file index.
bool names_same_file(int file, const char* path)
{
    HANDLE named = CreateFileW(wide_path(path), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(file)), &a) &&
                GetFileInformationByHandle(named, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

std::ptrdiff_t read_some(int file, void* data, std::size_t size)
{
    return _read(file, data, size > INT_MAX ? INT_MAX : static_cast<unsigned>(size));
}

bool write_all(int file, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    for (int written; size > 0; size -= written, bytes += written) {
        written = _write(file, bytes, size > INT_MAX ? INT_MAX : static_cast<unsigned>(size));
        if (written <= 0)
            return false;
    }
    return true;
}

bool close_file(int file)
{
    return _close(file) == 0;
}

void write_error_bytes(const char* data, std::size_t size)
{
    _setmode(2, _O_BINARY);
    write_all(2, data, size);
}
