// The few calls recflat makes of the operating system, the same on POSIX and on
// the Windows console: open, read, write and close files by descriptor.
#ifndef RECFLAT_FILES_H
#define RECFLAT_FILES_H

#include <cstddef>

// A path as the system gave it to the program: UTF-16 on Windows, bytes on
// POSIX. It reaches the call that opens it unchanged, so a name is never taken
// for another.
#ifdef _WIN32
using path_char = wchar_t;
#else
using path_char = char;
#endif

// Makes descriptors 0, 1 and 2 open (on the null device where one is closed),
// so that no file recflat opens takes their place, and makes a write that fails
// return its error rather than end the process with a signal. False when a
// closed one can't be opened.
bool prepare_standard_streams();

bool open_for_reading(const path_char* path, int* file);  // refuses a folder
bool create_for_writing(const path_char* path, int* file);  // creates or empties
bool names_same_file(int file, const path_char* path);
// Whether the path names the regular file open on a descriptor: a pipe, a
// terminal or a device there is no file that writing the path could spoil.
bool names_same_regular_file(int file, const path_char* path);

// Reads what is there, up to size bytes: 0 at the end, -1 on an error.
std::ptrdiff_t read_some(int file, void* data, std::size_t size);
bool write_all(int file, const void* data, std::size_t size);
bool close_file(int file);

// Standard output (1) or standard error (2), written as the bytes given, with
// no newline translation.
bool write_standard(int stream, const char* data, std::size_t size);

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

#endif
