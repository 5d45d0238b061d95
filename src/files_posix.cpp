#include "files.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool prepare_standard_streams()
{
    // A pipe nobody reads and a file past its size limit are failed writes to
    // report, not reasons to die without a word.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) {
            // The lowest free descriptor is this one.
            if (::open("/dev/null", O_RDWR) != fd)
                return false;
        }
    return true;
}

bool open_for_reading(const char* path, int* file)
{
    int fd;
    do
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // A folder opens for reading here, but it is no record file.
    struct stat status;
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return false;
    }
    *file = fd;
    return true;
}

bool create_for_writing(const char* path, int* file)
{
    int fd;
    do
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    *file = fd;
    return fd >= 0;
}

static bool same_file(int file, const char* path, bool regular_only)
{
    struct stat opened, named;
    return ::fstat(file, &opened) == 0 && ::stat(path, &named) == 0 &&
           (!regular_only || S_ISREG(opened.st_mode)) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool names_same_file(int file, const char* path)
{
    return same_file(file, path, false);
}

bool names_same_regular_file(int file, const char* path)
{
    return same_file(file, path, true);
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
