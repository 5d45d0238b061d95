// A buffered binary input stream over one file: no byte is translated. Where
// the process has three processors, a regular file larger than one read is
// read ahead on a thread of its own, into a ring of buffers that the stream
// takes in turn.
#ifndef RECFLAT_INPUT_STREAM_H
#define RECFLAT_INPUT_STREAM_H

#include <cstddef>
#include <cstdint>

#include "files.h"
#include "hand_off.h"
#include "kernels.h"

namespace recflat {

#ifdef RECFLAT_FUZZ
// Reads of 4 KiB, so that the fuzzer's short inputs go round the ring.
constexpr std::size_t read_size = 4096;
#else
// The record file is read a megabyte at a time: as few reads as a plain copy
// makes, into buffers that stay in the processor's cache.
constexpr std::size_t read_size = 1 << 20;
#endif
// One buffer is read from while the reader fills the other: the conversion is
// the slower, and a buffer read just before it is taken is still near in the
// caches of the processors.
constexpr std::size_t read_buffers = 2;

// The gather buffer's size: a record that lies across two reads of the record
// file is copied there, up to 65,534 text bytes and be16's pad byte. It is the
// bound of the check of be16's length.
constexpr std::size_t input_line_size = 65536;

// A read buffer: what one read takes, and the scans' padding after it.
struct read_buffer {
    unsigned char bytes[read_size];
    unsigned char padding[scan_padding];
};

// A record file that the caller reads for the stream: read puts at most size
// bytes at bytes and returns how many, 0 at the end, or -1 with the system's
// error in *error.
struct reading_calls {
    std::ptrdiff_t (*read)(void* context, void* bytes, std::size_t size, int* error);
    void* context;
};

struct input_stream {
    int file;
    bool open;
    // Set before the stream opens: file is the caller's, open already, which
    // the stream neither opens nor closes; or the caller's calls read it.
    bool borrowed;
    const reading_calls* calls;
    std::int64_t size;  // a regular file's size when it was opened; -1 for any other
    // Called before a read that would wait for data that has not arrived (a
    // slow producer's pipe): what is done by then should not wait with it.
    // Reading ahead is for regular files, which never wait.
    void (*before_waiting)(void* context);
    // Called as the stream takes in each read, on the thread that reads from
    // it: a place to tell how far it has come.
    void (*after_read)(void* context);
    void* hooks_context;  // what both are called with
    std::int64_t bytes_read;  // what the stream has taken in of the file
    bool ended;
    bool failed;  // a read error; like the end, it stops all further reads
    // What the stream reads from: the bytes from next to end, in
    // buffer[reading].bytes.
    std::size_t reading;
    const unsigned char* next;
    const unsigned char* end;
    // The reads into the buffers, each with its result: the bytes, 0 at the
    // end, -1 on an error. From the second read of a regular file whose first
    // read filled its buffer, a thread reads into every buffer but the one read
    // from; until then, and for any other file, the stream reads for itself,
    // into one buffer.
    hand_off_ring ring;
    // The buffers, in buffer_space: at its start, or at its first large page
    // for a file that goes through them.
    read_buffer* buffer;
    unsigned char buffer_space[read_buffers * sizeof(read_buffer) + large_page];
    // The gather buffer, and the scans' padding after it.
    char input_line[input_line_size];
    unsigned char input_line_padding[scan_padding];
};

// Opens the record file at path; with none, standard input is the record
// file, unless the stream borrows a file or reads through calls.
bool open_input(input_stream& in, const path_char* path);

// Whether a byte is left to take: false at the end of the file or after an
// error.
bool more_to_read(input_stream& in);

// Copies the next size bytes into to, across as many reads as it takes: fewer
// only at the end of the file or on an error.
std::size_t read_more(input_stream& in, void* to, std::size_t size);

// The next size bytes, or as many as there are before the end: where they lie
// whole in what was read, there; otherwise copied into spare, which has room
// for them. *taken says how many.
inline const unsigned char* take_bytes(input_stream& in, std::size_t size, unsigned char* spare,
                                       std::size_t* taken)
{
    if (size > static_cast<std::size_t>(in.end - in.next)) {
        *taken = read_more(in, spare, size);
        return spare;
    }
    const unsigned char* at = in.next;
    in.next += size;
    *taken = size;
    return at;
}

// The offset in the file of the next byte to be taken.
inline std::int64_t read_offset(const input_stream& in)
{
    return in.bytes_read - (in.end - in.next);
}

bool read_failed(const input_stream& in);
// The system's error of a read that failed on the reading thread, or 0.
int read_error(const input_stream& in);

// Returns 0, or -1 when the file could not be closed.
int close_input(input_stream& in);

}  // namespace recflat

#endif
