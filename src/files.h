// The few calls recflat makes of the operating system, the same on POSIX and on
// the Windows console: open, read, write and close files by descriptor.
#ifndef RECFLAT_FILES_H
#define RECFLAT_FILES_H

#include <cstddef>

// Paths are UTF-8 on every platform.
bool open_for_reading(const char* path, int* file);  // refuses a folder
bool create_for_writing(const char* path, int* file);  // creates or empties
bool names_same_file(int file, const char* path);

// Reads what is there, up to size bytes: 0 at the end, -1 on an error.
std::ptrdiff_t read_some(int file, void* data, std::size_t size);
bool write_all(int file, const void* data, std::size_t size);
bool close_file(int file);

// Standard error, written as the bytes given, with no newline translation.
void write_error_bytes(const char* data, std::size_t size);

#ifdef _WIN32
// The console's UTF-16 arguments as UTF-8; only a run's two paths are kept.
char** utf8_arguments(int argc, wchar_t** argv);
#endif

#endif
