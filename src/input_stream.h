// A buffered binary input stream over one file: no byte is translated.
#ifndef RECFLAT_INPUT_STREAM_H
#define RECFLAT_INPUT_STREAM_H

#include <cstddef>
#include <cstring>

#include "files.h"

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
    unsigned char data[128 * 1024];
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

bool read_failed(const input_stream& in);

// Returns 0, or -1 when the file could not be closed.
int close_input(input_stream& in);

#endif
