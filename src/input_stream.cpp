#include "input_stream.h"

#include <cstring>

bool open_input(input_stream& in, const path_char* path)
{
    in.open = open_for_reading(path, &in.file);
    in.size = in.open ? regular_file_size(in.file) : -1;
    in.before_waiting = nullptr;
    in.after_read = nullptr;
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
    in.reader_runs = false;
    in.stop_reading = false;
    return in.open;
}

// The reader thread: reads into each buffer the stream has emptied, in turn,
// until the end of the file, an error, or the stream's close.
static void read_ahead(void* stream)
{
    auto& in = *static_cast<input_stream*>(stream);
    // The stream read the first buffer itself.
    for (std::size_t next = 1;; next = (next + 1) % read_buffers) {
        semaphore_wait(in.emptied);
        if (in.stop_reading.load(std::memory_order_relaxed))
            return;
        std::ptrdiff_t result = read_some(in.file, in.buffer[next].bytes, read_size);
        in.results[next] = result;
        semaphore_post(in.filled);
        if (result <= 0)
            return;
    }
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
// the stream reads for itself.
static void start_reader(input_stream& in)
{
    if (processors_available() < reader_processors || !make_semaphore(in.filled))
        return;
    if (make_semaphore(in.emptied)) {
        // Every buffer but the one being read from is free.
        for (std::size_t free = 1; free < read_buffers; ++free)
            semaphore_post(in.emptied);
        in.reader_runs = start_thread(in.reader, read_ahead, &in);
        if (in.reader_runs)
            return;
        drop_semaphore(in.emptied);
    }
    drop_semaphore(in.filled);
}

static std::ptrdiff_t read_into_next(input_stream& in)
{
    if (in.reader_runs) {
        semaphore_post(in.emptied);
        in.reading = (in.reading + 1) % read_buffers;
        semaphore_wait(in.filled);
        return in.results[in.reading];
    }
    // A regular file never waits.
    if (in.before_waiting && in.size < 0 && read_would_wait(in.file))
        in.before_waiting();
    std::ptrdiff_t result = read_some(in.file, in.buffer[in.reading].bytes, read_size);
    // A file that fills the first read (nothing was read before it) likely
    // holds more: the reader reads it ahead from the second read on. A small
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
        in.after_read();
    return true;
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

static void stop_reader(input_stream& in)
{
    in.stop_reading.store(true, std::memory_order_relaxed);
    semaphore_post(in.emptied);
    join_thread(in.reader);
    drop_semaphore(in.filled);
    drop_semaphore(in.emptied);
    in.reader_runs = false;
}

int close_input(input_stream& in)
{
    if (in.reader_runs)
        stop_reader(in);
    in.open = false;
    return close_file(in.file) ? 0 : -1;
}
