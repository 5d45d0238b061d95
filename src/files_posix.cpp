#include "files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/loop.h>
#include <sys/vfs.h>
#endif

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
        errno = EISDIR;
        return false;
    }
    *file = fd;
    return true;
}

static int open_retrying(const char* path, int flags)
{
    int fd;
    do
        fd = ::open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool open_for_writing(const char* path, int* file, bool* created)
{
    // A file that is there opens as it is; one that is not is made, and known
    // to be new. A name that is there and still won't open without being
    // made (a link to nowhere) makes its file as any open would.
    int fd = open_retrying(path, O_WRONLY | O_CLOEXEC);
    *created = fd < 0 && errno == ENOENT;
    if (*created) {
        fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
        if (fd < 0 && errno == EEXIST)
            fd = open_retrying(path, O_WRONLY | O_CREAT | O_CLOEXEC);
    }
    *file = clear_of_standard_streams(fd);
    return *file >= 0;
}

bool use_standard_stream(int stream, int* file)
{
    struct stat status;
    if (::fstat(stream, &status) != 0)
        return false;
    if (stream == 0 && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    *file = stream;
    return true;
}

bool same_pipe(int text, int other)
{
    struct stat written, open;
    return ::fstat(text, &written) == 0 && ::fstat(other, &open) == 0 &&
           S_ISFIFO(written.st_mode) && S_ISFIFO(open.st_mode) &&
           written.st_dev == open.st_dev && written.st_ino == open.st_ino;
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

#ifdef __linux__
// The whole disk that a partition is part of, from what the kernel tells in
// /sys; a device that is no partition, or no telling, is itself.
static dev_t whole_disk(dev_t device)
{
    char partition[64], whole[64];
    std::snprintf(partition, sizeof partition, "/sys/dev/block/%u:%u/partition", major(device),
                  minor(device));
    std::snprintf(whole, sizeof whole, "/sys/dev/block/%u:%u/../dev", major(device), minor(device));
    if (::access(partition, F_OK) != 0)
        return device;
    unsigned int whole_major, whole_minor;
    FILE* numbers = std::fopen(whole, "re");
    if (!numbers)
        return device;
    bool read = std::fscanf(numbers, "%u:%u", &whole_major, &whole_minor) == 2;
    std::fclose(numbers);
    return read ? makedev(whole_major, whole_minor) : device;
}

// Whether a loop device (or a partition of one) stands for the regular file.
static bool loop_behind(int device, const struct stat& file)
{
    struct loop_info64 loop;
    return ::ioctl(device, LOOP_GET_STATUS64, &loop) == 0 && loop.lo_device == file.st_dev &&
           loop.lo_inode == file.st_ino;
}
#else
static dev_t whole_disk(dev_t device)
{
    return device;
}

static bool loop_behind(int, const struct stat&)
{
    return false;
}
#endif

// Two block devices share storage where they are one device, or one is the
// disk the other is a partition of.
static bool devices_overlap(dev_t a, dev_t b)
{
    return a == b || whole_disk(a) == b || whole_disk(b) == a;
}

bool same_file(int text, int other)
{
    struct stat written, open;
    if (::fstat(text, &written) != 0 || ::fstat(other, &open) != 0)
        return false;
    bool text_block = S_ISBLK(written.st_mode), other_block = S_ISBLK(open.st_mode);
    if (text_block && other_block)
        return devices_overlap(written.st_rdev, open.st_rdev);
    if (text_block && S_ISREG(open.st_mode))
        return loop_behind(text, open);
    if (other_block && S_ISREG(written.st_mode))
        return loop_behind(other, written);
    return S_ISREG(written.st_mode) && written.st_dev == open.st_dev &&
           written.st_ino == open.st_ino;
}

bool other_spelling(int text, int in)
{
    // An empty file has nothing to lose, and a file just created has no other
    // name yet. Only FUSE gives a file by another spelling an inode of its
    // own: elsewhere, a copy with the same size and time is another file.
    struct stat written, open;
    if (::fstat(text, &written) != 0 || ::fstat(in, &open) != 0 || !S_ISREG(written.st_mode) ||
        !S_ISREG(open.st_mode) || written.st_size == 0)
        return false;
#ifdef __linux__
    constexpr long fuse_magic = 0x65735546;
    struct statfs system;
    if (::fstatfs(text, &system) == 0 && system.f_type != fuse_magic)
        return false;
#endif
    return written.st_dev == open.st_dev && written.st_size == open.st_size &&
           written.st_mtim.tv_sec == open.st_mtim.tv_sec &&
           written.st_mtim.tv_nsec == open.st_mtim.tv_nsec;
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

bool wait_for_input(int in, int text)
{
    // A pipe with no reader left tells it to poll as an error on its writing
    // end, asked for or not.
    struct pollfd ready[2] = {{in, POLLIN, 0}, {text, 0, 0}};
    for (;;) {
        int result = ::poll(ready, 2, -1);
        if (result < 0 && errno != EINTR)
            return true;  // the read that follows tells
        if (ready[1].revents & POLLERR) {
            errno = EPIPE;  // as the write would fail
            return false;
        }
        if (ready[0].revents != 0)
            return true;
    }
}

std::ptrdiff_t read_some(int file, void* data, std::size_t size)
{
    ssize_t result;
    do
        result = ::read(file, data, size);
    while (result < 0 && errno == EINTR);
    return result;
}

static std::atomic<bool> disk_full{false};

bool write_all(int file, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    for (ssize_t written; size > 0; size -= written, bytes += written) {
        bool full = disk_full.load(std::memory_order_relaxed);
        written = ::write(file, bytes, full && size > full_disk_write ? full_disk_write : size);
        if (written < 0 && errno == EINTR)
            written = 0;
        else if (written < 0 && !full && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) {
            disk_full.store(true, std::memory_order_relaxed);
            written = 0;
        } else if (written <= 0)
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

bool on_storage(int file)
{
    struct stat status;
    return ::fstat(file, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

void start_write_back(int file, std::int64_t offset, std::size_t size)
{
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(file, offset, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    (void) file;
    (void) offset;
    (void) size;
#endif
}

// A file that can't be flushed (EINVAL: its file system keeps nothing to
// flush) has nothing waiting for its device.
static bool flushed(int result)
{
    return result == 0 || errno == EINVAL;
}

bool flush_to_device(int file)
{
    int result;
    do
        result = ::fdatasync(file);
    while (result != 0 && errno == EINTR);
    return flushed(result);
}

bool flush_folder_of(const char* path)
{
    // The path opened the file, so it is shorter than PATH_MAX.
    char folder[PATH_MAX];
    const char* slash = std::strrchr(path, '/');
    std::size_t size = !slash ? 0 : slash == path ? 1 : slash - path;
    if (size >= sizeof folder)
        return false;
    std::memcpy(folder, size ? path : ".", size ? size : 1);
    folder[size ? size : 1] = '\0';
    int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES;  // a folder the user may write to but not read
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    bool done = flushed(result);
    ::close(fd);
    return done;
}

bool write_standard(int stream, const char* data, std::size_t size)
{
    return write_all(stream, data, size);
}

int system_error()
{
    return errno;
}

std::size_t describe_error(int error, char* to, std::size_t size)
{
    const char* words = std::strerror(error);
    std::size_t length = std::min(std::strlen(words), size);
    std::memcpy(to, words, length);
    return length;
}

void write_terminal_line(int stream, const char* text, std::size_t size)
{
    write_all(stream, text, size) && write_all(stream, "\r\n", 2);
}

double seconds_now()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}
