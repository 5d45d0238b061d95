#include "files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

void prepare_standard_streams()
{
    // A pipe nobody reads and a file past its size limit are failed writes to
    // report, not reasons to die without a word.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool fill_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) {
            // The lowest free descriptor is this one.
            if (::open("/dev/null", O_RDWR) != fd)
                return false;
        }
    return true;
}

// Until the null device fills them, a closed descriptor 0, 1 or 2 is the
// lowest free one, and a file opened there would receive what recflat writes
// to standard output or standard error.
static int clear_of_standard_streams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool open_for_reading(const char* path, int* file)
{
    int fd;
    do
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    fd = clear_of_standard_streams(fd);
    if (fd < 0)
        return false;
    // A directory opens for reading here, but it is no record file.
    struct stat status;
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return false;
    }
    *file = fd;
    return true;
}

bool open_for_writing(const char* path, int* file)
{
    int fd;
    do
        fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    *file = clear_of_standard_streams(fd);
    return *file >= 0;
}

bool empty_file(int file)
{
    // A file that is empty already stays untouched: on ext4, emptying a file
    // makes its close write everything out at once, which a new file is
    // spared.
    struct stat status;
    return ::fstat(file, &status) == 0 &&
           (!S_ISREG(status.st_mode) || status.st_size == 0 || ::ftruncate(file, 0) == 0);
}

bool same_file(int text, int other)
{
    struct stat written, open;
    return ::fstat(text, &written) == 0 && ::fstat(other, &open) == 0 &&
           (S_ISREG(written.st_mode) || S_ISBLK(written.st_mode)) &&
           written.st_dev == open.st_dev && written.st_ino == open.st_ino;
}

bool other_spelling(int text, const char* text_path, const char* in_path)
{
    // An empty file has nothing to lose, and a file just created has no other
    // name yet.
    struct stat status;
    if (::fstat(text, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
        return false;
    char text_full[PATH_MAX], in_full[PATH_MAX];
    return ::realpath(text_path, text_full) && ::realpath(in_path, in_full) &&
           ::strcasecmp(text_full, in_full) == 0;
}

bool read_would_wait(int file)
{
    struct stat status;
    if (::fstat(file, &status) != 0 || S_ISREG(status.st_mode))
        return false;
    struct pollfd ready = {file, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 0;
}

std::int64_t regular_file_size(int file)
{
    struct stat status;
    return ::fstat(file, &status) == 0 && S_ISREG(status.st_mode) ? status.st_size : -1;
}

bool is_terminal(int file)
{
    return ::isatty(file) == 1;
}

void widen_pipe(int file)
{
#ifdef F_SETPIPE_SZ
    struct stat status;
    if (::fstat(file, &status) == 0 && S_ISFIFO(status.st_mode))
        ::fcntl(file, F_SETPIPE_SZ, 1 << 20);
#else
    (void) file;
#endif
}

void* large_pages_in(void* space, std::size_t size)
{
#if defined(MADV_HUGEPAGE) && defined(__linux__)
    auto first = reinterpret_cast<std::uintptr_t>(space);
    auto* start = reinterpret_cast<void*>((first + large_page - 1) / large_page * large_page);
    if (size >= large_page)
        ::madvise(start, size / large_page * large_page, MADV_HUGEPAGE);
    return start;
#else
    (void) size;
    return space;
#endif
}

std::ptrdiff_t read_some(int file, void* data, std::size_t size)
{
    ssize_t result;
    do
        result = ::read(file, data, size);
    while (result < 0 && errno == EINTR);
    return result;
}

bool write_all(int file, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    for (ssize_t written; size > 0; size -= written, bytes += written) {
        written = ::write(file, bytes, size);
        if (written < 0 && errno == EINTR)
            written = 0;
        else if (written <= 0)
            return false;
    }
    return true;
}

bool close_file(int file)
{
    // An interrupted close may have lost an error that the file system reports
    // only there; the descriptor is gone either way, so it is not tried again.
    return ::close(file) == 0;
}

bool write_standard(int stream, const char* data, std::size_t size)
{
    return write_all(stream, data, size);
}

double seconds_now()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}
