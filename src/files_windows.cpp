#include "files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace recflat {

// The longest path the system takes in its \\?\ form, with the terminating NUL.
constexpr std::size_t longest_path = 32768;

// Ctrl-C, Ctrl-Break or the console's closing end recflat where it stands, as
// a signal at its default does on POSIX: the text file keeps what was written.
// The system's own handler would call ExitProcess, which ends the other
// threads first and then runs the exit functions, whose close of the text
// file would wait for a writer thread that is gone.
static BOOL WINAPI end_at_console_break(DWORD)
{
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void prepare_standard_streams()
{
    // A failed write returns its error: no signal is raised for it.
    SetConsoleCtrlHandler(end_at_console_break, TRUE);
}

bool fill_standard_streams()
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

// Until the null device fills them, a free descriptor 0, 1 or 2 may be the
// lowest one, and a file opened there would receive what recflat writes to
// standard output or standard error.
static int clear_of_standard_streams(int fd)
{
    int low[3], count = 0;
    for (; fd >= 0 && fd <= 2; fd = _dup(fd))
        low[count++] = fd;
    while (count > 0)
        _close(low[--count]);
    return fd;
}

static bool join(const wchar_t* prefix, const wchar_t* rest, wchar_t* to, std::size_t size)
{
    if (std::wcslen(prefix) + std::wcslen(rest) >= size)
        return false;
    std::wcscpy(to, prefix);
    std::wcscat(to, rest);
    return true;
}

// Room for a path of the longest, off the stack (a caller's thread may have
// little of it) and apart for each call, kept until it frees it. Freeing
// leaves the system's error of the call before it as it was.
struct path_room {
    wchar_t* text = static_cast<wchar_t*>(std::malloc(longest_path * sizeof(wchar_t)));
    path_room() = default;
    path_room(const path_room&) = delete;
    path_room& operator=(const path_room&) = delete;
    ~path_room()
    {
        DWORD error = GetLastError();
        std::free(text);
        SetLastError(error);
    }
};

static bool is_slash(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool system_path(const wchar_t* path, wchar_t* to, std::size_t size)
{
    // \??\ names an object of the system as it stands, and a \\?\ path with
    // backslashes is taken literally: both are the system's own.
    if (std::wcsncmp(path, L"\\??\\", 4) == 0 || std::wcsncmp(path, L"\\\\?\\", 4) == 0)
        return join(L"", path, to, size);
    // The other forms of a device path (\\.\ and either of them written with
    // forward slashes) the system reads as it reads any path; a long one takes
    // the \\?\ form of what the system makes of it, not that of a share.
    bool device = is_slash(path[0]) && is_slash(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
                  is_slash(path[3]);
    // The \\?\ form is taken literally, so it must be full and have only
    // backslashes, with no . or .. left in it: GetFullPathNameW sees to all that.
    path_room room;
    wchar_t* full = room.text;
    if (!full)
        return false;
    DWORD full_length = GetFullPathNameW(path, longest_path, full, nullptr);
    if (full_length == 0 || full_length >= longest_path)
        return false;
    if (full_length < MAX_PATH)
        return join(L"", path, to, size);
    if (device)
        return join(L"\\\\?\\", full + 4, to, size);
    if (std::wcsncmp(full, L"\\\\", 2) == 0)
        return join(L"\\\\?\\UNC", full + 1, to, size);
    return join(L"\\\\?\\", full, to, size);
}

// A path that can't take a form the system accepts opens nothing.
static const wchar_t* opened_path(const wchar_t* path, path_room& converted)
{
    return converted.text && system_path(path, converted.text, longest_path) ? converted.text : L"";
}

bool open_for_reading(const wchar_t* path, int* file)
{
    path_room converted;
    *file = clear_of_standard_streams(_wopen(opened_path(path, converted), _O_RDONLY | _O_BINARY));
    return *file >= 0;
}

bool open_for_writing(const wchar_t* path, int* file, bool* created)
{
    // The folder's entry is in the file system's journal or goes with the
    // file's flush: nothing needs to know that the file is new.
    *created = false;
    path_room converted;
    *file = clear_of_standard_streams(
        _wopen(opened_path(path, converted), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE));
    return *file >= 0;
}

bool use_standard_stream(int stream, int* file)
{
    // A descriptor with no handle behind it (-2), or none at all (-1), is a
    // stream closed at start.
    if (intptr_t handle = _get_osfhandle(stream); handle == -1 || handle == -2)
        return false;
    _setmode(stream, _O_BINARY);
    *file = stream;
    return true;
}

// No path opens standard output's own pipe on Windows.
bool same_pipe(int, int)
{
    return false;
}

static HANDLE handle_of(int file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(file));
}

bool regular_and_size(int file, bool* regular, std::int64_t* size)
{
    HANDLE handle = handle_of(file);
    LARGE_INTEGER told;
    *regular = GetFileType(handle) == FILE_TYPE_DISK;
    *size = *regular && GetFileSizeEx(handle, &told) ? told.QuadPart : -1;
    return true;
}

bool cut_to_empty(int file)
{
    return _chsize(file, 0) == 0;
}

void cut_off_end(int file, std::int64_t size)
{
    DWORD error = GetLastError();
    int c_error = errno;
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
    if (size > 0 && GetFileType(handle) == FILE_TYPE_DISK) {
        __int64 length = _filelengthi64(file);
        if (length >= size && _chsize_s(file, length - size) != 0) {
            // The bytes stay: what was written is kept, as on a pipe.
        }
    }
    errno = c_error;
    SetLastError(error);
}

// Windows has no inode numbers: a file is known by its volume and its file id.
// The 128-bit ids of FileIdInfo are not there on FAT and exFAT, on shares that
// Samba or Windows 7 serve, nor on Windows 7 itself; the older call's 64-bit
// file index is.
struct file_identity {
    unsigned long long volume;
    unsigned char id[16];
};

static bool file_id_info(HANDLE file, file_identity* identity)
{
    FILE_ID_INFO info;
    if (!GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info))
        return false;
    identity->volume = info.VolumeSerialNumber;
    std::memcpy(identity->id, &info.FileId, sizeof identity->id);
    return true;
}

static bool file_index(HANDLE file, file_identity* identity)
{
    std::memset(identity, 0, sizeof *identity);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return false;
    identity->volume = info.dwVolumeSerialNumber;
    std::memcpy(identity->id, &info.nFileIndexLow, 4);
    std::memcpy(identity->id + 4, &info.nFileIndexHigh, 4);
    return true;
}

bool look_at(int file, file_facts* facts)
{
    HANDLE handle = handle_of(file);
    *facts = {};
    facts->regular = GetFileType(handle) == FILE_TYPE_DISK;
    if (!facts->regular)
        return true;
    file_identity identity;
    facts->identified = file_id_info(handle, &identity) || file_index(handle, &identity);
    // The system's own file systems keep no cache apart from its own.
    facts->fresh = true;
    facts->served = false;
    if (facts->identified) {
        facts->device = identity.volume;
        facts->system_id = identity.volume;
        std::memcpy(facts->number, identity.id, sizeof facts->number);
    }
    // Wine tells no volume (0) for a standard handle that it made from a file
    // the shell redirected, and no name either: its number is the file's.
    wchar_t name[8];
    facts->number_only = facts->identified && identity.volume == 0 && file <= 2 &&
                         GetFinalPathNameByHandleW(handle, name, 8, FILE_NAME_NORMALIZED) == 0 &&
                         GetLastError() == ERROR_INVALID_HANDLE;
    // NTFS and ReFS keep a file's id while it lives; FAT and exFAT make one up
    // from where its entry lies, and a file server or Wine may show a file
    // system that gives each spelling of a name a file of its own.
    // Wine shows a volume it can't tell (0) as NTFS too.
    wchar_t system[MAX_PATH + 1];
    facts->lasting = facts->identified && identity.volume != 0 &&
                     GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr,
                                                   system, MAX_PATH + 1) &&
                     (std::wcscmp(system, L"NTFS") == 0 || std::wcscmp(system, L"ReFS") == 0);
    LARGE_INTEGER size;
    FILETIME written;
    if (GetFileSizeEx(handle, &size))
        facts->size = size.QuadPart;
    if (GetFileTime(handle, nullptr, nullptr, &written))
        facts->time = (static_cast<std::int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return true;
}

std::ptrdiff_t read_at(int file, void* data, std::size_t size, std::int64_t offset)
{
    HANDLE handle = handle_of(file);
    // A read at an offset moves a synchronous handle's position as well: it
    // is put back.
    LARGE_INTEGER zero = {}, position;
    bool positioned = SetFilePointerEx(handle, zero, &position, FILE_CURRENT);
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD asked = size > (1u << 30) ? 1u << 30 : static_cast<DWORD>(size), got = 0;
    BOOL read = ReadFile(handle, data, asked, &got, &at);
    if (!read && GetLastError() == ERROR_ACCESS_DENIED) {
        // A handle open for writing only: a new one on the same open file,
        // or, where the system can't make one (Wine), on the name it gives
        // the open file.
        constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        HANDLE reading = ReOpenFile(handle, GENERIC_READ, share, 0);
        path_room room;
        wchar_t* name = room.text;
        DWORD length = reading != INVALID_HANDLE_VALUE || !name
                           ? 0
                           : GetFinalPathNameByHandleW(handle, name, longest_path, FILE_NAME_NORMALIZED);
        if (length > 0 && length < longest_path)
            reading = CreateFileW(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (reading == INVALID_HANDLE_VALUE)
            return -1;
        read = ReadFile(reading, data, asked, &got, &at);
        CloseHandle(reading);
    }
    DWORD error = read ? 0 : GetLastError();
    if (positioned)
        SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    if (!read)
        return error == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

// Windows shows no block device here: a volume or a disk opened by its name
// is a file on a disk.
int storage_of_device(int, storage_range*)
{
    return -1;
}

void close_storage(storage_range*, int) {}

int devices_in_use(std::uint64_t*)
{
    return 0;
}

int storage_of_device_number(std::uint64_t, storage_range*)
{
    return -1;
}

// Windows reads a file to guess at it.
unsigned char* map_file(int, std::size_t, std::size_t, std::size_t*, bool*)
{
    return nullptr;
}

bool unmap_file(int)
{
    return false;
}

bool read_would_wait(int file)
{
    HANDLE handle = handle_of(file);
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return false;
    case FILE_TYPE_PIPE: {
        // A peek that fails tells nothing (Wine can't peek into a Unix pipe;
        // a pipe whose writer has gone fails it too): as if it waits, so that
        // the whole blocks so far go out first.
        DWORD available = 0;
        return !PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available == 0;
    }
    default:
        return true;  // a console, a serial port: no telling, so as if it waits
    }
}

std::int64_t regular_file_size(int file)
{
    HANDLE handle = handle_of(file);
    LARGE_INTEGER size;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size))
        return -1;
    return size.QuadPart;
}

bool is_terminal(int file)
{
    DWORD mode;
    return GetConsoleMode(handle_of(file), &mode) != 0;
}

// A pipe's buffer is set by whoever makes it.
void widen_pipe(int) {}

void* large_pages_in(void* space, std::size_t)
{
    return space;
}

bool wait_for_input(int, int, int, bool* timed_out)
{
    if (timed_out)
        *timed_out = false;
    return true;  // the read waits, and the write after it tells
}

std::ptrdiff_t read_some(int file, void* data, std::size_t size)
{
    int result = _read(file, data, size > INT_MAX ? INT_MAX : static_cast<unsigned>(size));
    // A pipe's server that disconnects, as its documentation has it, ends
    // the data as one that closes its end does: the C library takes only the
    // second for the end of the file.
    if (result < 0 && GetLastError() == ERROR_PIPE_NOT_CONNECTED)
        return 0;
    return result;
}

std::ptrdiff_t write_some(int file, const void* data, std::size_t size, bool* full)
{
    // The system's own call and its own error: the C library's _write may
    // give a full disk as EINVAL with no system error behind it (Wine).
    DWORD written;
    bool wrote = WriteFile(handle_of(file), data, size > (1u << 30) ? 1u << 30 : static_cast<DWORD>(size),
                           &written, nullptr);
    DWORD error = wrote ? 0 : GetLastError();
    *full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
    if (!wrote)
        return -1;
    return written;
}

// No Windows file system is known to gain from a reservation.
file_system system_of_regular_file(int)
{
    return file_system::other;
}

bool allocate_space(int, std::int64_t, std::int64_t)
{
    return false;
}

std::int64_t free_space(int)
{
    return -1;
}

bool give_back_space(int)
{
    return true;
}

bool on_storage(int file)
{
    return GetFileType(handle_of(file)) == FILE_TYPE_DISK;
}

// Windows starts writing its cache out by itself, soon after each write.
void start_write_back(int, std::int64_t, std::size_t) {}

bool flush_to_device(int file)
{
    return FlushFileBuffers(handle_of(file)) != 0;
}

bool flush_folder_of(const wchar_t*)
{
    return true;  // no new file is told apart on Windows (open_for_writing)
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

void* zeroed_pages(std::size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_pages(void* pages, std::size_t)
{
    VirtualFree(pages, 0, MEM_RELEASE);
}

int system_error()
{
    return static_cast<int>(GetLastError());
}

void set_system_error(int error)
{
    SetLastError(static_cast<DWORD>(error));
}

std::size_t describe_error(int error, wchar_t* to, std::size_t size)
{
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(error), 0, to,
                                  static_cast<DWORD>(size), nullptr);
    // The message ends in a period and CR LF, which the line has already.
    while (length > 0 && (to[length - 1] == L'\r' || to[length - 1] == L'\n' ||
                          to[length - 1] == L' ' || to[length - 1] == L'.'))
        --length;
    return length;
}

bool write_terminal(int stream, const wchar_t* text, std::size_t size)
{
    HANDLE terminal = handle_of(stream);
    DWORD mode, written;
    if (GetConsoleMode(terminal, &mode)) {
        // A console that refuses the text is given the line's end all the
        // same.
        WriteConsoleW(terminal, text, static_cast<DWORD>(size), &written, nullptr);
        return true;
    }
    // A terminal that is no console (Wine's, for one) takes UTF-8: at most
    // 4,094 bytes, a 4,096-byte block with the line's CR LF. A longer text is
    // left out, and the line's end alone is written.
    char bytes[4094];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), bytes, sizeof bytes,
                                     nullptr, nullptr);
    return write_all(stream, bytes, length > 0 ? length : 0);
}

double seconds_now()
{
    return GetTickCount64() / 1000.0;
}

}  // namespace recflat
