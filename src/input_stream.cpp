#include "input_stream.h"

#include <cerrno>
#include <cstring>

namespace recflat {

// A read into a buffer of the ring.
static std::ptrdiff_t read_into_buffer(void* stream, std::size_t slot, std::size_t size)
{
    auto& in = *static_cast<input_stream*>(stream);
    if (in.calls) {
        // A caller's error of 0 would be no error at all.
        int error = 0;
        std::ptrdiff_t got = in.calls->read(in.calls->context, in.buffer[slot].bytes, size, &error);
        if (got >= 0 && static_cast<std::size_t>(got) <= size)
            return got;
        set_system_error(got < 0 && error != 0 ? error : EIO);
        return -1;
    }
    // A regular file, the only one read on the thread, never waits.
    if (in.before_waiting && in.size < 0 && read_would_wait(in.file))
        in.before_waiting(in.hooks_context);
    return read_some(in.file, in.buffer[slot].bytes, size);
}

bool open_input(input_stream& in, const path_char* path)
{
    int given = in.file;
    if (in.calls)
        in.open = true, in.file = -1;
    else if (in.borrowed)
        in.open = use_standard_stream(given, &in.file);
    else
        in.open = path ? open_for_reading(path, &in.file) : use_standard_stream(0, &in.file);
    in.size = in.open && !in.calls ? regular_file_size(in.file) : -1;
    in.before_waiting = nullptr;
    in.after_read = nullptr;
    in.hooks_context = nullptr;
    in.bytes_read = 0;
    in.ended = false;
    in.failed = false;
    // A file larger than one read goes through the buffers, maybe all of
    // them: they go on large pages. A small one touches a page of them, the
    // one next to the stream's own.
    void* buffers = in.buffer_space;
    if (in.size > static_cast<std::int64_t>(read_size))
        buffers = large_pages_in(in.buffer_space, read_buffers * sizeof(read_buffer));
    in.buffer = static_cast<read_buffer*>(buffers);
    in.reading = 0;
    in.next = in.buffer[0].bytes;
    in.end = in.next;
    make_ring(in.ring, read_buffers, read_into_buffer, &in);
    return in.open;
}

// The reader pays where it has a processor of its own, beside the main thread
// and the writer's: on two, the three would take turns, and the kernel's
// copies between them cost more than reading ahead saves.
#ifdef RECFLAT_EVERY_THREAD
constexpr unsigned reader_processors = 2;
#else
constexpr unsigned reader_processors = 3;
#endif

// Where the process has fewer processors to run on, or no thread can be had,
// the stream goes on reading for itself.
static void start_reader(input_stream& in)
{
    if (processors_available() < reader_processors || !start_ring_thread(in.ring))
        return;
    // Every buffer but the one being read from is read into ahead.
    for (std::size_t ahead = 1; ahead < read_buffers; ++ahead)
        hand_on(in.ring, (in.reading + ahead) % read_buffers, read_size);
}

static std::ptrdiff_t read_into_next(input_stream& in)
{
    // The buffer just read from is read into again: at once by the stream
    // itself, or by the thread after those it reads ahead, of which the stream
    // takes the oldest.
    hand_on(in.ring, in.reading, read_size);
    if (in.ring.runs)
        in.reading = (in.reading + 1) % read_buffers;
    std::ptrdiff_t result = wait_oldest(in.ring);
    // A file that fills the first read (nothing was read before it) likely
    // holds more: the thread reads it ahead from the second read on. A small
    // file is read without a thread.
    bool first = in.bytes_read == 0;
    if (first && result == static_cast<std::ptrdiff_t>(read_size) && in.size >= 0)
        start_reader(in);
    return result;
}

static bool refill(input_stream& in)
{
    if (in.ended || in.failed)
        return false;
    std::ptrdiff_t result = read_into_next(in);
    in.ended = result == 0;
    in.failed = result < 0;
    in.next = in.buffer[in.reading].bytes;
    in.end = in.next + (result > 0 ? result : 0);
    if (result <= 0)
        return false;
    in.bytes_read += result;
    if (in.after_read)
        in.after_read(in.hooks_context);
    return true;
}

bool more_to_read(input_stream& in)
{
    return in.next < in.end || refill(in);
}

std::size_t read_more(input_stream& in, void* to, std::size_t size)
{
    auto* target = static_cast<unsigned char*>(to);
    std::size_t copied = 0;
    while (copied < size && (in.next < in.end || refill(in))) {
        std::size_t part = in.end - in.next;
        if (part > size - copied)
            part = size - copied;
        std::memcpy(target + copied, in.next, part);
        in.next += part;
        copied += part;
    }
    return copied;
}

bool read_failed(const input_stream& in)
{
    return in.failed;
}

int read_error(const input_stream& in)
{
    return ring_failed(in.ring) ? in.ring.error : 0;
}

int close_input(input_stream& in)
{
    stop_ring(in.ring);
    in.open = false;
    return in.calls || in.borrowed || close_file(in.file) ? 0 : -1;
}

}  // namespace recflat
