// A buffered binary input stream over one file: no byte is translated.
#ifndef RECFLAT_INPUT_STREAM_H
#define RECFLAT_INPUT_STREAM_H

#include <cstddef>
#include <cstring>

#include "files.h"

// The record file is read a megabyte at a time: as few reads as a plain copy
// makes, into a buffer that stays in the processor's cache.
constexpr std::size_t read_size = 1 << 20;

struct input_stream {
    int file;
    bool open;
    // Called before a read that would wait for data that has not arrived (a
    // slow producer's pipe): what is done by then should not wait with it.
    void (*before_waiting)();
    bool ended;
    bool failed;  // a read error; like the end, it stops all further reads
    std::size_t next;
    std::size_t end;
    unsigned char data[read_size];
};

bool open_input(input_stream& in, const path_char* path);

std::size_t read_more(input_stream& in, void* to, std::size_t size);

// Reads up to size bytes, fewer only at the end of the file or on an error.
inline std::size_t read_bytes(input_stream& in, void* to, std::size_t size)
{
    // Most reads are short and come from what the stream holds.
    if (size > in.end - in.next)
        return read_more(in, to, size);
    std::memcpy(to, in.data + in.next, size);
    in.next += size;
    return size;
}

// The next size bytes, or as many as there are before the end: where they lie
// whole in what was read, there; otherwise copied into spare, which has room
// for them. *taken says how many.
inline const unsigned char* take_bytes(input_stream& in, std::size_t size, unsigned char* spare,
                                       std::size_t* taken)
{
    if (size > in.end - in.next) {
        *taken = read_more(in, spare, size);
        return spare;
    }
    const unsigned char* at = in.data + in.next;
    in.next += size;
    *taken = size;
    return at;
}

bool read_failed(const input_stream& in);

// Returns 0, or -1 when the file could not be closed.
int close_input(input_stream& in);

#endif
