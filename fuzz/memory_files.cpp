#include "memory_files.h"

#include <algorithm>
#include <cstring>

#include "files.h"

memory_files files;

namespace recflat {


bool open_for_reading(const char*, int* file)
{
    *file = 0;
    files.next = 0;
    return true;
}

bool open_for_writing(const char*, int* file, bool* created)
{
    *file = 1;
    *created = true;
    files.output.clear();
    return true;
}

void widen_pipe(int) {}

void* large_pages_in(void* space, std::size_t)
{
    return space;
}

// Whole reads come as a disk's would: the stream reads ahead on a thread.
std::int64_t regular_file_size(int)
{
    return files.read_sizes == 0 ? static_cast<std::int64_t>(files.input.size()) : -1;
}

bool is_terminal(int)
{
    return false;
}

// Reads in short parts come as a pipe's would: now and then nothing has
// arrived yet.
bool read_would_wait(int)
{
    return files.read_sizes != 0 && files.next % 3 == 0;
}

// Reads come as a disk, a pipe or a slow device would give them.
static std::size_t read_size(std::size_t asked)
{
    switch (files.read_sizes) {
    case 0: return asked;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 7;
    case 5: return 4095;
    case 6: return 65535;
    default: return 1 + files.next * 7919 % 9000;
    }
}

std::ptrdiff_t read_some(int, void* data, std::size_t size)
{
    std::size_t left = files.input.size() - files.next;
    if (left == 0)
        return files.read_error ? -1 : 0;
    std::size_t part = std::min({size, left, read_size(size)});
    std::memcpy(data, files.input.data() + files.next, part);
    files.next += part;
    return static_cast<std::ptrdiff_t>(part);
}

// As on a full disk, a write fills what room there is, and the next one is
// refused as full.
std::ptrdiff_t write_some(int, const void* data, std::size_t size, bool* full)
{
    std::size_t part = std::min(size, files.room - files.output.size());
    *full = part == 0;
    if (part == 0)
        return -1;
    files.output.append(static_cast<const char*>(data), part);
    return static_cast<std::ptrdiff_t>(part);
}

// The memory is a regular file: it can be cut back.
void cut_off_end(int, std::int64_t size)
{
    if (size > 0 && static_cast<std::size_t>(size) <= files.output.size())
        files.output.resize(files.output.size() - static_cast<std::size_t>(size));
}

bool wait_for_input(int, int)
{
    return true;
}

// The memory holds the text as a disk would: the stream flushes it at the
// close.
// Memory has no blocks to reserve.
bool reserve_space(int, std::int64_t, std::int64_t)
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

bool on_storage(int)
{
    return true;
}

void start_write_back(int, std::int64_t, std::size_t) {}

bool flush_to_device(int)
{
    return true;
}

bool flush_folder_of(const char*)
{
    return true;
}

bool close_file(int)
{
    return true;
}

// The fuzzer opens its files by name.
bool use_standard_stream(int, int*)
{
    return false;
}

// The files in memory tell no system error.
int system_error()
{
    return 0;
}

void set_system_error(int)
{
}

bool write_standard(int, const char*, std::size_t)
{
    return true;
}

double seconds_now()
{
    return 0;
}

}  // namespace recflat
