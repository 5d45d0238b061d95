#include "files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <iterator>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace recflat {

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

bool regular_and_size(int file, bool* regular, std::int64_t* size)
{
    struct stat status;
    if (::fstat(file, &status) != 0)
        return false;
    *regular = S_ISREG(status.st_mode);
    *size = status.st_size;
    return true;
}

bool cut_to_empty(int file)
{
    return ::ftruncate(file, 0) == 0;
}

void cut_off_end(int file, std::int64_t size)
{
    int error = errno;
    struct stat facts;
    if (size > 0 && ::fstat(file, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size >= size &&
        ::ftruncate(file, facts.st_size - size) != 0) {
        // The bytes stay: what was written is kept, as on a pipe.
    }
    errno = error;
}

constexpr long fuse_system = 0x65735546;

template <std::size_t count>
static bool one_of(const long (&kinds)[count], long kind)
{
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// The field after skip fields of a line, spaces between them, cut at the
// next space in place: the fields are escaped, so none holds a space.
static char* field_of(char* line, int skip)
{
    for (; skip > 0 && line; --skip) {
        line = std::strchr(line, ' ');
        if (line)
            ++line;
    }
    if (!line)
        return nullptr;
    line[std::strcspn(line, " \n")] = '\0';
    return line;
}

// Calls mount(device, type, source) for each line of /proc/self/mountinfo,
// read whole however long, until it returns false: the mount's device (of
// major number 0 where it has none of its own: FUSE's, btrfs's), its file
// system type ("fuseblk" for a FUSE daemon over a block device, "fuse.sshfs"
// for sshfs) and its source, still escaped. False where the file can't be
// read through.
template <typename each_mount>
static bool read_mounts(each_mount mount)
{
    FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
    if (!mounts)
        return false;
    char* line = nullptr;
    std::size_t capacity = 0;
    bool going = true;
    while (going && ::getline(&line, &capacity, mounts) >= 0) {
        unsigned int major_number, minor_number;
        char* fields = std::strstr(line, " - ");
        if (!fields || std::sscanf(line, "%*s %*s %u:%u", &major_number, &minor_number) != 2)
            continue;
        dev_t device = makedev(major_number, minor_number);
        char* source = field_of(fields + 3, 1);
        char* type = field_of(fields + 3, 0);
        going = mount(device, type, source);
    }
    bool read = !std::ferror(mounts);
    std::free(line);
    std::fclose(mounts);
    return read;
}

// Whether the mount of the device is of that file system type.
static bool mount_is(dev_t device, const char* type)
{
    bool found = false;
    read_mounts([&](dev_t of_mount, const char* its_type, const char*) {
        found = of_mount == device && std::strcmp(its_type, type) == 0;
        return !found;
    });
    return found;
}

bool look_at(int file, file_facts* facts)
{
    struct stat status;
    if (::fstat(file, &status) != 0)
        return false;
    facts->regular = S_ISREG(status.st_mode);
    facts->block = S_ISBLK(status.st_mode);
    facts->identified = true;
    facts->number_only = false;
    // The local file systems that keep one inode for a file however it is
    // reached, and the kernel's own (proc, sysfs), whose files are no other
    // system's; FUSE, network file systems and overlays may not.
    constexpr long lasting_systems[] = {0xEF53,     0x58465342, 0x9123683E,
                                        0x01021994, 0x9FA0,     0x62656572};  // ext2-4, xfs, btrfs, tmpfs, proc, sysfs
    // Where a daemon or a client between keeps caches of its own: FUSE, NFS,
    // SMB and CIFS, 9p, Ceph, AFS, Coda, NCP, Lustre, GFS2, OCFS2.
    constexpr long lagging_systems[] = {fuse_system, 0x6969,     0x517B,     0xFF534D42, 0xFE534D42,
                                        0x01021997,  0x00C36400, 0x5346414F, 0x6B414653, 0x73757245,
                                        0x564C,      0x0BD00BD0, 0x01161970, 0x7461636F};
    struct statfs system;
    bool told = ::fstatfs(file, &system) == 0;
    long kind = told ? static_cast<long>(system.f_type) : 0;
    facts->lasting = told && one_of(lasting_systems, kind);
    facts->served = told && one_of(lagging_systems, kind);
    facts->fresh = told && !facts->served;
    // ext2-4 and btrfs take their f_fsid from the volume's UUID (btrfs with
    // the subvolume), which stays the same on another device of the same
    // image; each tmpfs is a device of its own. xfs takes its f_fsid from the
    // device, proc and sysfs may show one system under two: no id tells.
    facts->system_kind = told ? static_cast<std::uint64_t>(kind) : 0;
    facts->system_id = 0;
    if (told && (kind == 0xEF53 || kind == 0x9123683E))
        std::memcpy(&facts->system_id, &system.f_fsid, sizeof facts->system_id);
    else if (told && kind == 0x01021994)
        facts->system_id = status.st_dev;
    // A FUSE daemon over a local block device (exFAT, NTFS) holds the one
    // copy of what it serves: asked again, past the kernel's cache of what it
    // told, it tells the file as it is.
    struct statx again;
    if (told && kind == fuse_system && facts->regular && mount_is(status.st_dev, "fuseblk") &&
        ::statx(file, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &again) == 0) {
        facts->fresh = true;
        status.st_size = static_cast<off_t>(again.stx_size);
        status.st_mtim = {again.stx_mtime.tv_sec, again.stx_mtime.tv_nsec};
    }
    facts->device = status.st_dev;
    facts->number[0] = status.st_ino;
    facts->number[1] = 0;
    facts->size = status.st_size;
    facts->time = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

std::ptrdiff_t read_at(int file, void* data, std::size_t size, std::int64_t offset)
{
    int reading = file;
    int flags = ::fcntl(file, F_GETFL);
    // FUSE drops what the kernel cached of a file's bytes at each open, so a
    // new open reads what its daemon holds now.
    struct statfs system;
    bool through_fuse = ::fstatfs(file, &system) == 0 && static_cast<long>(system.f_type) == fuse_system;
    if ((flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) || through_fuse) {
        char same_open_file[32];
        std::snprintf(same_open_file, sizeof same_open_file, "/proc/self/fd/%d", file);
        reading = open_retrying(same_open_file, O_RDONLY | O_CLOEXEC);
        if (reading < 0)
            return -1;
    }
    ssize_t result;
    do
        result = ::pread(reading, data, size, offset);
    while (result < 0 && errno == EINTR);
    if (reading != file)
        ::close(reading);
    return result;
}

// A number that the kernel tells of a block device in /sys; false where it
// tells none.
static bool device_number(const char* device, const char* name, std::int64_t* number)
{
    char path[160];
    std::snprintf(path, sizeof path, "%s/%s", device, name);
    FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    long long read;
    bool told = std::fscanf(file, "%lld", &read) == 1;
    std::fclose(file);
    *number = read;
    return told;
}

static bool device_of(const char* path, dev_t* device)
{
    FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    unsigned int major_number, minor_number;
    bool told = std::fscanf(file, "%u:%u", &major_number, &minor_number) == 2;
    std::fclose(file);
    *device = makedev(major_number, minor_number);
    return told;
}

static std::int64_t past(std::int64_t start, std::int64_t size)
{
    return size > INT64_MAX - start ? INT64_MAX : start + size;
}

// Adds the storage under bytes start to end of the device: a partition is a
// range of its disk, a loop device one of its file, a mapped device all of
// each device it is made of (where in them it maps is not followed), any other
// device itself. False where the kernel doesn't tell.
static bool add_storage(dev_t device, std::int64_t start, std::int64_t end,
                        storage_range* ranges, int* count, int depth)
{
    if (depth > 8 || *count == most_storage_ranges)
        return false;
    char at[64];
    std::snprintf(at, sizeof at, "/sys/dev/block/%u:%u", major(device), minor(device));
    std::int64_t number, offset, size;
    if (device_number(at, "partition", &number)) {
        char whole[80];
        std::snprintf(whole, sizeof whole, "%s/../dev", at);
        dev_t disk;
        if (!device_of(whole, &disk) || !device_number(at, "start", &offset) ||
            !device_number(at, "size", &size))
            return false;
        offset *= 512;
        return add_storage(disk, past(offset, start), std::min(past(offset, end), past(offset, size * 512)),
                           ranges, count, depth + 1);
    }
    char backing[PATH_MAX + 80];
    std::snprintf(backing, sizeof backing, "%s/loop/backing_file", at);
    if (FILE* file = std::fopen(backing, "re")) {
        bool told = std::fgets(backing, sizeof backing, file) != nullptr;
        std::fclose(file);
        backing[std::strcspn(backing, "\n")] = '\0';
        std::int64_t limit;
        if (!told || !device_number(at, "loop/offset", &offset) ||
            !device_number(at, "loop/sizelimit", &limit))
            return false;
        int fd = open_retrying(backing, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        std::int64_t last = limit == 0 ? INT64_MAX : past(offset, limit);
        ranges[(*count)++] = {fd, 0, past(offset, start), std::min(past(offset, end), last)};
        return true;
    }
    char slaves[96];
    std::snprintf(slaves, sizeof slaves, "%s/slaves", at);
    bool made_of_others = false;
    if (DIR* folder = ::opendir(slaves)) {
        bool told = true;
        while (dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            char slave[PATH_MAX];
            std::snprintf(slave, sizeof slave, "%s/%s/dev", slaves, entry->d_name);
            dev_t under;
            made_of_others = true;
            told = told && device_of(slave, &under) &&
                   add_storage(under, 0, INT64_MAX, ranges, count, depth + 1);
        }
        ::closedir(folder);
        if (!told)
            return false;
    }
    if (!made_of_others)
        ranges[(*count)++] = {-1, device, start, end};
    return true;
}

int storage_of_device_number(std::uint64_t device, storage_range* ranges)
{
    int count = 0;
    if (!add_storage(static_cast<dev_t>(device), 0, INT64_MAX, ranges, &count, 0)) {
        close_storage(ranges, count);
        return -1;
    }
    return count;
}

int storage_of_device(int device, storage_range* ranges)
{
    struct stat status;
    if (::fstat(device, &status) != 0)
        return -1;
    return storage_of_device_number(status.st_rdev, ranges);
}

// Adds a device once; false where there are more than most_devices.
static bool add_device(std::uint64_t device, std::uint64_t* devices, int* count)
{
    if (std::find(devices, devices + *count, device) != devices + *count)
        return true;
    if (*count == most_devices)
        return false;
    devices[(*count)++] = device;
    return true;
}

// Adds the device that path names, where it is a block device, or the device
// a file there lies on (a swap file's).
static bool add_device_at(const char* path, std::uint64_t* devices, int* count)
{
    struct stat status;
    if (::stat(path, &status) != 0 ||
        !(S_ISBLK(status.st_mode) || (S_ISREG(status.st_mode) && major(status.st_dev) != 0)))
        return true;
    return add_device(S_ISBLK(status.st_mode) ? status.st_rdev : status.st_dev, devices, count);
}

// An octal escape of mountinfo's and swaps' (\040 for a space) in place.
static void unescape(char* text)
{
    char* to = text;
    for (const char* at = text; *at; ++to)
        if (at[0] == '\\' && at[1] >= '0' && at[1] <= '3' && at[2] >= '0' && at[2] <= '7' && at[3] >= '0' &&
            at[3] <= '7') {
            *to = static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
            at += 4;
        } else {
            *to = *at++;
        }
    *to = '\0';
}

int devices_in_use(std::uint64_t* devices)
{
    // Each mount's device, where it has one, and its source: the block
    // device a FUSE daemon reads (fuseblk), and btrfs's, are named there
    // alone. Then each swap area.
    int count = 0;
    bool told = true;
    if (!read_mounts([&](dev_t device, const char*, char* source) {
            told = major(device) == 0 || add_device(device, devices, &count);
            if (told && source && source[0] == '/') {
                unescape(source);
                told = add_device_at(source, devices, &count);
            }
            return told;
        }))
        return -1;
    char* line = nullptr;
    std::size_t capacity = 0;
    FILE* swaps = std::fopen("/proc/swaps", "re");
    while (told && swaps && ::getline(&line, &capacity, swaps) >= 0) {
        char* name = field_of(line, 0);
        if (name[0] == '/') {
            unescape(name);
            told = add_device_at(name, devices, &count);
        }
    }
    if (swaps)
        std::fclose(swaps);
    std::free(line);
    return told ? count : -1;
}

void close_storage(storage_range* ranges, int count)
{
    for (int i = 0; i < count; ++i)
        if (ranges[i].file >= 0)
            ::close(ranges[i].file);
}

// The file mapped, and how it was then. A fault past a file cut short under
// the map makes that page zeros.
static struct {
    unsigned char* start;
    std::size_t size;  // reserved: the file's bytes, then zeros for the padding
    std::size_t mapped;  // the file's bytes
    bool more;
    std::size_t page;
    struct stat as_mapped;
    volatile std::sig_atomic_t cut;
    struct sigaction before;
} file_map;

static void zeros_where_cut(int, siginfo_t* info, void*)
{
    auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    auto start = reinterpret_cast<std::uintptr_t>(file_map.start);
    // Any other fault is what it would be without the map.
    if (at < start || at - start >= file_map.size ||
        ::mmap(reinterpret_cast<void*>(at & ~(file_map.page - 1)), file_map.page, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
        ::signal(SIGBUS, SIG_DFL);
        return;
    }
    file_map.cut = 1;
}

unsigned char* map_file(int file, std::size_t limit, std::size_t padding, std::size_t* size, bool* more)
{
    long page = ::sysconf(_SC_PAGESIZE);
    off_t from = ::lseek(file, 0, SEEK_CUR);
    struct stat status;
    if (page <= 0 || from < 0 || from % page != 0 || ::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size <= from)
        return nullptr;
    std::size_t bytes = static_cast<std::size_t>(std::min<off_t>(status.st_size - from, static_cast<off_t>(limit)));
    std::size_t reserved = (bytes + padding + page - 1) / page * page;
    void* space = ::mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (space == MAP_FAILED)
        return nullptr;
    // Not populated: threads that read parts of it fault them in side by side.
    if (::mmap(space, bytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, file, from) == MAP_FAILED) {
        ::munmap(space, reserved);
        return nullptr;
    }
    file_map.start = static_cast<unsigned char*>(space);
    file_map.size = reserved;
    file_map.mapped = bytes;
    file_map.more = status.st_size - from > static_cast<off_t>(limit);
    file_map.page = static_cast<std::size_t>(page);
    file_map.as_mapped = status;
    file_map.cut = 0;
    struct sigaction zeros = {};
    zeros.sa_sigaction = zeros_where_cut;
    zeros.sa_flags = SA_SIGINFO;
    sigemptyset(&zeros.sa_mask);
    ::sigaction(SIGBUS, &zeros, &file_map.before);
    ::lseek(file, from + static_cast<off_t>(bytes) + file_map.more, SEEK_SET);
    *size = bytes;
    *more = file_map.more;
    return file_map.start;
}

bool unmap_file(int file)
{
    struct stat status;
    const struct stat& was = file_map.as_mapped;
    bool same = !file_map.cut && ::fstat(file, &status) == 0 && status.st_size == was.st_size &&
                status.st_mtim.tv_sec == was.st_mtim.tv_sec && status.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
                status.st_ctim.tv_sec == was.st_ctim.tv_sec && status.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
    ::sigaction(SIGBUS, &file_map.before, nullptr);
    ::munmap(file_map.start, file_map.size);
    if (!same)
        ::lseek(file, -static_cast<off_t>(file_map.mapped + file_map.more), SEEK_CUR);
    file_map.start = nullptr;
    return same;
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
    struct stat status;
    if (::fstat(file, &status) == 0 && S_ISFIFO(status.st_mode))
        ::fcntl(file, F_SETPIPE_SZ, 1 << 20);
}

void* zeroed_pages(std::size_t size)
{
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void free_pages(void* pages, std::size_t size)
{
    ::munmap(pages, size);
}

void* large_pages_in(void* space, std::size_t size)
{
    auto first = reinterpret_cast<std::uintptr_t>(space);
    auto* start = reinterpret_cast<void*>((first + large_page - 1) / large_page * large_page);
    if (size >= large_page)
        ::madvise(start, size / large_page * large_page, MADV_HUGEPAGE);
    return start;
}

bool wait_for_input(int in, int text, int milliseconds, bool* timed_out)
{
    // A pipe with no reader left tells it to poll as an error on its writing
    // end, asked for or not.
    struct pollfd ready[2] = {{in, POLLIN, 0}, {text, 0, 0}};
    if (timed_out)
        *timed_out = false;
    for (;;) {
        int result = ::poll(ready, 2, milliseconds);
        if (result < 0 && errno != EINTR)
            return true;  // the read that follows tells
        if (result == 0 && milliseconds >= 0) {
            if (timed_out)
                *timed_out = true;
            return true;
        }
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

std::ptrdiff_t write_some(int file, const void* data, std::size_t size, bool* full)
{
    ssize_t written;
    do
        written = ::write(file, data, size);
    while (written < 0 && errno == EINTR);
    *full = written < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT);
    return written;
}

bool close_file(int file)
{
    // An interrupted close may have lost an error that the file system reports
    // only there; the descriptor is gone either way, so it is not tried again.
    return ::close(file) == 0;
}

file_system system_of_regular_file(int file)
{
    constexpr long ext_systems[] = {0xEF53};  // ext2-4
    struct stat status;
    struct statfs system;
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || ::fstatfs(file, &system) != 0)
        return file_system::other;
    return one_of(ext_systems, static_cast<long>(system.f_type)) ? file_system::ext : file_system::other;
}

bool allocate_space(int file, std::int64_t offset, std::int64_t size)
{
    return ::fallocate(file, FALLOC_FL_KEEP_SIZE, offset, size) == 0;
}

std::int64_t free_space(int file)
{
    struct statfs system;
    if (::fstatfs(file, &system) != 0)
        return -1;
    return static_cast<std::int64_t>(system.f_bavail) * static_cast<std::int64_t>(system.f_bsize);
}

bool give_back_space(int file)
{
    // Cutting the file at its own size frees every block past it.
    struct stat status;
    return ::fstat(file, &status) == 0 && ::ftruncate(file, status.st_size) == 0;
}

bool on_storage(int file)
{
    struct stat status;
    return ::fstat(file, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

void start_write_back(int file, std::int64_t offset, std::size_t size)
{
    ::sync_file_range(file, offset, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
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

// The path of the file that opening path reaches: a link is followed to what
// it names, as the open followed it. False where that is longer than to.
static bool file_reached(const char* path, char* to, std::size_t size)
{
    if (std::strlen(path) >= size)
        return false;
    std::strcpy(to, path);
    for (int links = 0; links < 40; ++links) {
        struct stat status;
        if (::lstat(to, &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        char target[PATH_MAX];
        ssize_t length = ::readlink(to, target, sizeof target - 1);
        if (length < 0)
            return false;
        target[length] = '\0';
        // A relative target is relative to the link's folder.
        char* slash = std::strrchr(to, '/');
        std::size_t kept = target[0] == '/' || !slash ? 0 : slash + 1 - to;
        if (kept + length >= size)
            return false;
        std::memmove(to + kept, target, length + 1);
    }
    return false;
}

bool flush_folder_of(const char* path)
{
    // The path opened the file, so it is shorter than PATH_MAX; a link's
    // target may be as long again.
    char file[2 * PATH_MAX];
    if (!file_reached(path, file, sizeof file))
        return false;
    const char* slash = std::strrchr(file, '/');
    std::size_t size = !slash ? 0 : slash == file ? 1 : slash - file;
    if (size == 0)
        std::strcpy(file, ".");
    else
        file[size] = '\0';
    int fd = open_retrying(file, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

void set_system_error(int error)
{
    errno = error;
}

std::size_t describe_error(int error, char* to, std::size_t size)
{
    const char* words = std::strerror(error);
    std::size_t length = std::min(std::strlen(words), size);
    std::memcpy(to, words, length);
    return length;
}

bool write_terminal(int stream, const char* text, std::size_t size)
{
    return write_all(stream, text, size);
}

double seconds_now()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace recflat
