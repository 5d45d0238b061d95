#include "files.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// The longest path the system takes in its \\?\ form, with the terminating NUL.
constexpr std::size_t longest_path = 32768;

bool prepare_standard_streams()
{
    // A console program started without standard handles has descriptors 0-2
    // with no handle behind them (-2), or none at all (-1): writing to them
    // fails. The null device stands in for each missing one.
    for (int fd = 0; fd <= 2; ++fd)
        if (intptr_t handle = _get_osfhandle(fd); handle == -1 || handle == -2) {
            int null = _wopen(L"NUL", _O_RDWR | _O_BINARY);
            if (null < 0 || (null != fd && (_dup2(null, fd) != 0 || _close(null) != 0)))
                return false;
        }
    return true;
}

static bool join(const wchar_t* prefix, const wchar_t* rest, wchar_t* to, std::size_t size)
{
    if (std::wcslen(prefix) + std::wcslen(rest) >= size)
        return false;
    std::wcscpy(to, prefix);
    std::wcscat(to, rest);
    return true;
}

bool system_path(const wchar_t* path, wchar_t* to, std::size_t size)
{
    // Paths in the \\?\ form, and device paths (\\.\), are the system's own.
    if (std::wcsncmp(path, L"\\\\?\\", 4) == 0 || std::wcsncmp(path, L"\\\\.\\", 4) == 0)
        return join(L"", path, to, size);
    // The \\?\ form is taken literally, so it must be full and have only
    // backslashes, with no . or .. left in it: GetFullPathNameW sees to all that.
    static wchar_t full[longest_path];
    DWORD full_length = GetFullPathNameW(path, longest_path, full, nullptr);
    if (full_length == 0 || full_length >= longest_path)
        return false;
    if (full_length < MAX_PATH)
        return join(L"", path, to, size);
    if (std::wcsncmp(full, L"\\\\", 2) == 0)
        return join(L"\\\\?\\UNC", full + 1, to, size);
    return join(L"\\\\?\\", full, to, size);
}

// A path that can't take a form the system accepts opens nothing.
static const wchar_t* opened_path(const wchar_t* path)
{
    static wchar_t converted[longest_path];
    return system_path(path, converted, longest_path) ? converted : L"";
}

bool open_for_reading(const wchar_t* path, int* file)
{
    *file = _wopen(opened_path(path), _O_RDONLY | _O_BINARY);
    return *file >= 0;
}

bool create_for_writing(const wchar_t* path, int* file)
{
    *file = _wopen(opened_path(path), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                   _S_IREAD | _S_IWRITE);
    return *file >= 0;
}

// Windows has no inode numbers: a file is known by its volume and file id.
static bool file_id(HANDLE file, FILE_ID_INFO* id)
{
    return GetFileInformationByHandleEx(file, FileIdInfo, id, sizeof *id);
}

static bool same_file(int file, const wchar_t* path, bool regular_only)
{
    HANDLE opened = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    if (opened == INVALID_HANDLE_VALUE || (regular_only && GetFileType(opened) != FILE_TYPE_DISK))
        return false;
    HANDLE named = CreateFileW(opened_path(path), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    FILE_ID_INFO a, b;
    // Wine tells no volume (0) for a standard handle that it made from a file
    // the shell redirected; the file id still tells the file.
    bool same = file_id(opened, &a) && file_id(named, &b) &&
                (a.VolumeSerialNumber == b.VolumeSerialNumber || a.VolumeSerialNumber == 0) &&
                std::memcmp(&a.FileId, &b.FileId, sizeof a.FileId) == 0;
    CloseHandle(named);
    return same;
}

bool names_same_file(int file, const wchar_t* path)
{
    return same_file(file, path, false);
}

bool names_same_regular_file(int file, const wchar_t* path)
{
    return same_file(file, path, true);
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

bool write_standard(int stream, const char* data, std::size_t size)
{
    _setmode(stream, _O_BINARY);
    return write_all(stream, data, size);
}
