// The calls recflat makes of the operating system, the same on Linux and on the
// Windows console: files opened, read, written, flushed and closed by
// descriptor, what the system tells of them, a clock and large pages. The
// rules about the data that both keep (a full disk, an empty file, where a
// reservation gains) are in files.cpp; files_linux.cpp and files_windows.cpp
// only make the system's calls.
#ifndef RECFLAT_FILES_H
#define RECFLAT_FILES_H

#include <cstddef>
#include <cstdint>

namespace recflat {

// A path as the system gave it to the program: UTF-16 on Windows, bytes on
// Linux. It reaches the call that opens it unchanged, so a name is never taken
// for another.
#ifdef _WIN32
using path_char = wchar_t;
#else
using path_char = char;
#endif

// Makes a write that fails return its error rather than end the process with
// a signal (a pipe nobody reads, a file-size limit).
void prepare_standard_streams();
// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so
// that what recflat writes there lands in no file. It comes once the user's
// files are open, which no file recflat opens takes their place before: a path
// that names a stream closed at start (/dev/stdin, /dev/fd/1) fails to open, as
// in any program, rather than open the null device. False when a closed one
// can't be opened.
bool fill_standard_streams();

bool open_for_reading(const path_char* path, int* file);  // refuses a directory
// Opens the file, creating it where there is none, and leaves what it holds;
// *created says whether this open made it.
bool open_for_writing(const path_char* path, int* file, bool* created);
// Standard input (0) or standard output (1) as the record file or the text
// file: the stream as it is, binary, never reopened. False where it is closed,
// or standard input is a directory.
bool use_standard_stream(int stream, int* file);
// Empties a regular file; any other file (a pipe, a device) stays as it is,
// and so does a regular file that is empty already.
bool empty_file(int file);
// What empty_file asks of the system: whether the file is a regular file on a
// disk, and its size (-1 where the system tells that it is one, not how
// long). False where the system can't tell what the file is.
bool regular_and_size(int file, bool* regular, std::int64_t* size);
// Cuts a regular file to no bytes.
bool cut_to_empty(int file);
// Cuts the last size bytes off a regular file, wherever its writes began
// (a file the shell appends to keeps what it held); any other file keeps
// them. The system's error stays as it was: a failed write's, the one to
// report.
void cut_off_end(int file, std::int64_t size);

// What the system tells of an open file, for telling whether two are one.
struct file_facts {
    bool regular;     // a regular file on a disk
    bool block;       // a block device
    bool identified;  // the system gives the file an identity: its device and number
    // On a file system whose numbers tell any two of its files apart for as
    // long as they are open (one local device): elsewhere (FUSE, a network,
    // overlay) another mount or another spelling shows the same file under
    // another identity.
    bool lasting;
    // The system tells the file's number but not its device, nor lets it be
    // read again (Wine, for a file the shell redirected a standard stream to):
    // the number alone tells the file then.
    bool number_only;
    // The view shows the file as it is now: no FUSE daemon or network
    // client between, whose caches may lag a change made another way (a FUSE
    // file system over a local block device is asked afresh).
    bool fresh;
    bool served;  // through FUSE or a network: by a daemon or a server, not the kernel's own file system
    std::uint64_t device;
    // Its file system's kind, and an id of the file system where one tells
    // two of that kind apart however they are mounted (0 where none does):
    // two lasting file systems of different kinds, or of different ids, are
    // two file systems.
    std::uint64_t system_kind;
    std::uint64_t system_id;
    std::uint64_t number[2];
    std::int64_t size;
    std::int64_t time;  // of the last change, in the system's units
};
bool look_at(int file, file_facts* facts);
// Reads up to size bytes at offset and leaves the file's position where it
// was; a file open for writing only is read through a new handle on the same
// open file, never by its name again. How many it read, or -1.
std::ptrdiff_t read_at(int file, void* data, std::size_t size, std::int64_t offset);

// The bytes of a regular file from its position, which must fall on a page,
// up to limit, mapped read-only with padding bytes of zeros after them; its
// position moves as reads to the limit would move it (a byte past it where
// the file holds more: *more). A file cut short under the map reads as zeros
// past its new end. Null where the file can't be mapped (or on Windows):
// read it then. One file at a time.
unsigned char* map_file(int file, std::size_t limit, std::size_t padding, std::size_t* size, bool* more);
// Unmaps the file mapped; whether it stayed as it was while mapped. Where it
// did not, its position goes back to where the map began.
bool unmap_file(int file);
// Where a block device keeps its bytes: a range of a whole disk, or of the
// regular file behind a loop device, open as file for telling it apart from
// others. end is past the last byte; a range to the end of its storage ends
// at INT64_MAX.
struct storage_range {
    int file;  // -1 for a disk
    std::uint64_t disk;
    std::int64_t start, end;
};
constexpr int most_storage_ranges = 16;
// The ranges under a block device (through partitions, loop devices and the
// devices a mapped device is made of), at most most_storage_ranges: how many,
// or -1 where the system doesn't tell. close_storage closes their files.
int storage_of_device(int device, storage_range* ranges);
void close_storage(storage_range* ranges, int count);
// The block devices that mounted file systems (FUSE ones included) and swap
// use, and those under a swap file, each once: how many, or -1 where the
// system doesn't tell or there are more than most_devices.
// storage_of_device_number gives the storage of each.
constexpr int most_devices = 4096;
int devices_in_use(std::uint64_t* devices);
int storage_of_device_number(std::uint64_t device, storage_range* ranges);

// Whether the two are one pipe or FIFO: a text file opened by a name of
// standard output's own pipe (/dev/stdout, /dev/fd/1).
bool same_pipe(int text, int other);

// Whether a read of the file would wait for data that has not arrived: a pipe
// or a terminal that holds nothing yet. A regular file never waits.
bool read_would_wait(int file);
// The size of a regular file on a disk, which reads never keep waiting; -1
// for any other file.
std::int64_t regular_file_size(int file);
// Whether the file is a terminal (on Windows, a console).
bool is_terminal(int file);
// Lets a pipe hold a megabyte where the system allows it, so that a batch of
// text goes into it in one write; any other file, or a refusal, leaves it.
void widen_pipe(int file);

// Waits until the record file has data to read or has ended, or the reader of
// the text file has gone (a pipe that nobody reads any more): false then, as
// the next write there would fail. With milliseconds of 0 or more, for at
// most so long: *timed_out says whether it ended so.
bool wait_for_input(int in, int text, int milliseconds = -1, bool* timed_out = nullptr);

// Reads what is there, up to size bytes: 0 at the end, -1 on an error.
std::ptrdiff_t read_some(int file, void* data, std::size_t size);
// Writes what the system takes of the bytes at once: how many, or -1 with the
// system's error, and *full set where that error says the disk is full
// (ENOSPC, EFBIG, EDQUOT; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL).
std::ptrdiff_t write_some(int file, const void* data, std::size_t size, bool* full);
// Writes every byte, in as many writes as the system takes them: false at the
// first that fails. The text file's writes, which a full disk shapes, are the
// output stream's (output_stream.cpp).
bool write_all(int file, const void* data, std::size_t size);
bool close_file(int file);

// Reserves the space of size bytes of a regular file from offset on its
// device, where its file system then allocates a long text's blocks a
// stretch at a time rather than write by write (ext4). The file's size stays
// as it is, and grows only by writes. Whether the space is reserved: a
// refusal (a full disk, a file system without the call) may have reserved a
// part, which give_back_space gives back.
bool reserve_space(int file, std::int64_t offset, std::int64_t size);
// The kinds of file system that reserve_space tells apart.
enum class file_system {
    other,
    ext,  // ext2, ext3 and ext4, which the system names alike
};
// The kind of file system that holds the file where it is a regular file;
// other for any other file, or where the system doesn't tell.
file_system system_of_regular_file(int file);
// reserve_space's call to the system, once it is known to gain.
bool allocate_space(int file, std::int64_t offset, std::int64_t size);
// The bytes free to the user on the file's file system, or -1 where the
// system doesn't tell.
std::int64_t free_space(int file);
// Gives back what is reserved past the file's end: false on an error.
bool give_back_space(int file);

// Whether the file keeps what is written on a storage device: a regular file
// or a block device. A write there is in the system's cache at first, and only
// a flush hears whether the device took it.
bool on_storage(int file);
// Has the system start putting the size bytes at offset on the device, and
// not wait for it: the flush at the end then waits only for the last ones.
void start_write_back(int file, std::int64_t offset, std::size_t size);
// Waits until every byte written to the file is on its device: false when the
// device failed any of them, at this flush or at an earlier write-back.
bool flush_to_device(int file);
// The same for the entry of a file just created at path, in its folder, so
// that a power loss can't take the name of a file reported done.
bool flush_folder_of(const path_char* path);

// Standard output (1) or standard error (2), written as the bytes given, with
// no newline translation.
bool write_standard(int stream, const char* data, std::size_t size);

// The error of the call that failed last on this thread: errno, or on
// Windows the system's own code (GetLastError).
int system_error();
// Sets it, for an error a caller's call gave.
void set_system_error(int error);
// The system's words for an error, at to, which holds size characters: how
// many it wrote, with no NUL.
std::size_t describe_error(int error, path_char* to, std::size_t size);
// Writes a line to a terminal, and CR LF: in the program's own characters,
// which a Windows console shows as they are whatever its code page.
void write_terminal_line(int stream, const path_char* text, std::size_t size);
// Writes to a terminal in the program's own characters: false where a write
// failed, and the line goes no further.
bool write_terminal(int stream, const path_char* text, std::size_t size);

// Seconds on a clock that only goes forward, for the progress line.
double seconds_now();

// Linux backs memory with pages of 2 MiB where a program asks. Elsewhere there
// is nothing to ask.
#ifdef __linux__
constexpr std::size_t large_page = 2 << 20;
#else
constexpr std::size_t large_page = 0;
#endif
// The first large page in space, which holds size + large_page bytes not yet
// touched, with large pages asked for behind the whole ones among the size
// bytes from there: the first use of a buffer of megabytes then takes a fault
// for each 2 MiB, not for each 4 KiB. Where the system has none to give, space
// itself.
void* large_pages_in(void* space, std::size_t size);

// Zeroed pages of the system's own, size bytes, each given as it is first
// touched and given back whole by free_pages: null where there are none.
// The heap would zero a block it reuses whole, and keep its pages.
void* zeroed_pages(std::size_t size);
void free_pages(void* pages, std::size_t size);

#ifdef _WIN32
// Standard output is a text stream on the Windows console.
constexpr char output_newline[] = "\r\n";
#else
constexpr char output_newline[] = "\n";
#endif

#ifdef _WIN32
// The path as it is handed to the system: a full path of MAX_PATH characters
// or more takes its \\?\ form (\\?\UNC\ for a share), which has no length
// limit; a shorter one stays as it is. Returns false when it does not fit.
bool system_path(const wchar_t* path, wchar_t* to, std::size_t size);
#endif

}  // namespace recflat

#endif
