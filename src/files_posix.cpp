#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool names_same_file(int file, const char* path)
{
    struct stat opened, named;
    return ::fstat(file, &opened) == 0 && ::stat(path, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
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
    // On Linux the descriptor is gone even when close is interrupted.
    return ::close(file) == 0 || errno == EINTR;
}

void write_error_bytes(const char* data, std::size_t size)
{
    write_all(STDERR_FILENO, data, size);
}
