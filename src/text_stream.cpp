#include "text_stream.h"

#include <algorithm>
#include <cstring>

#include "files.h"
#include "line_scan.h"

bool create_text(text_stream& out, const path_char* path)
{
    out.open = open_for_writing(path, &out.file, &out.created);
    if (out.open)
        widen_pipe(out.file);
    out.to_device = out.open && on_storage(out.file);
    out.failed = false;
    out.filling = 0;
    out.whole_stored = 0;
    out.file_end = 0;
    out.batch = reinterpret_cast<char(*)[batch_capacity]>(out.batch_space);
    out.place = {out.batch[0], 0};
    out.writer_runs = false;
    out.in_flight = 0;
    out.writer_failed = false;
    return out.open;
}

void use_large_pages(text_stream& out)
{
    if (out.place.at != out.batch[0])
        return;  // the batches hold text already
    void* batches_start = large_pages_in(out.batch_space, batches * batch_capacity);
    out.batch = static_cast<char(*)[batch_capacity]>(batches_start);
    out.place.at = out.batch[0];
}

constexpr std::size_t stop_writing = static_cast<std::size_t>(-1);

// Writes a batch at its place in the file, and on a storage device has the
// system start putting it there.
static bool write_batch(const text_stream& out, const char* batch, std::size_t size,
                        std::size_t place)
{
    if (!write_all(out.file, batch, size))
        return false;
    if (out.to_device)
        start_write_back(out.file, static_cast<std::int64_t>(place), size);
    return true;
}

// The writer thread: writes each batch handed on, in turn, until it is told to
// stop. After a failed write it writes nothing more, as a stream that writes
// each block as it fills would stop at the first that fails.
static void write_batches(void* stream)
{
    auto& out = *static_cast<text_stream*>(stream);
    for (std::size_t next = 0;; next = (next + 1) % batches) {
        semaphore_wait(out.handed);
        std::size_t size = out.sizes[next];
        if (size == stop_writing)
            return;
        if (!out.writer_failed.load(std::memory_order_relaxed) &&
            !write_batch(out, out.batch[next], size, out.places[next]))
            out.writer_failed.store(true, std::memory_order_relaxed);
        semaphore_post(out.written);
    }
}

// A small file is written whole at its close and needs no thread; the writer
// starts with the first batch handed on before that. Where the process has one
// processor to run on, or no thread can be had, the stream writes its batches
// itself.
static void start_writer(text_stream& out)
{
    if (processors_available() < 2 || !make_semaphore(out.handed))
        return;
    if (make_semaphore(out.written)) {
        out.writer_runs = start_thread(out.writer, write_batches, &out);
        if (out.writer_runs)
            return;
        drop_semaphore(out.written);
    }
    drop_semaphore(out.handed);
}

static void wait_for_writer(text_stream& out)
{
    for (; out.in_flight > 0; --out.in_flight)
        semaphore_wait(out.written);
}

static void stop_writer(text_stream& out)
{
    wait_for_writer(out);
    out.sizes[out.filling] = stop_writing;
    semaphore_post(out.handed);
    join_thread(out.writer);
    drop_semaphore(out.handed);
    drop_semaphore(out.written);
    out.writer_runs = false;
}

// Takes in a failure of the writer thread, and says whether a write failed.
static bool collect_failure(text_stream& out)
{
    if (out.writer_failed.load(std::memory_order_relaxed))
        out.failed = true;
    return out.failed;
}

// Sends the first size bytes stored on to the file, the writer's or its own
// write, and carries the rest over to the start of the next batch, what is left
// of the whole blocks first.
static bool send_stored(text_stream& out, std::size_t size)
{
    if (collect_failure(out))
        return false;
    char* sent = out.batch[out.filling];
    std::size_t stored = out.place.at - sent;
    if (out.writer_runs) {
        out.sizes[out.filling] = size;
        out.places[out.filling] = out.file_end;
        semaphore_post(out.handed);
        out.filling = (out.filling + 1) % batches;
        // The next batch is the oldest one handed on, until it is written.
        if (++out.in_flight == batches) {
            semaphore_wait(out.written);
            --out.in_flight;
        }
    } else if (!write_batch(out, sent, size, out.file_end)) {
        out.failed = true;
        return false;
    }
    std::memmove(out.batch[out.filling], sent + size, stored - size);
    out.place.at = out.batch[out.filling] + (stored - size);
    out.whole_stored -= std::min(size, out.whole_stored);
    out.file_end += size;
    return true;
}

static bool hand_on(text_stream& out, std::size_t size)
{
    if (!out.writer_runs)
        start_writer(out);
    return send_stored(out, size);
}

// Ends the current block at block_end, in what is stored; a full batch goes on
// to the file up to a multiple of write_alignment in it, and what is stored
// after that with the next. It comes once in 4,096 bytes, and stays out of the
// line loops, whose registers it would take.
[[gnu::noinline]] static bool end_block(text_stream& out, const char* block_end)
{
    std::size_t whole = block_end - out.batch[out.filling];
    out.whole_stored = whole;
    return whole < batch_size || hand_on(out, whole - (out.file_end + whole) % write_alignment);
}

int put_line(text_stream& out, const char* text, std::size_t size)
{
    // The stream's place is a value of its own while the line is copied (see
    // stream_place); it goes back at each block's end, and at the line's.
    stream_place place = out.place;
    for (;;) {
        std::size_t limit = std::min(block_size - place.block_used, size);
        std::size_t plain = copy_plain(place.at, text, limit);
        place.at += plain;
        place.block_used += plain;
        text += plain;
        size -= plain;
        bool newline = place.block_used < block_size;
        if (newline) {
            // At an LF or a NUL inside the text, or at its end: a newline.
            place.at[0] = '\r';
            place.at[1] = '\n';
            place.at += 2;
            ++place.block_used;
        }
        bool text_ends = newline && (size == 0 || *text == '\0');
        if (place.block_used == block_size) {
            out.place = {place.at, 0};
            if (!end_block(out, place.at))
                return -1;
            place = out.place;
        }
        if (text_ends) {
            out.place = place;
            return 0;
        }
        if (newline) {
            ++text;
            --size;
        }
    }
}

int put_line_ending_block(text_stream& out, const char* text, std::size_t size)
{
    char* at = out.place.at;
    if (copy_plain(at, text, size) != size)
        return put_line(out, text, size);
    // Without an LF or a NUL in the text, the block ends after its last byte
    // of text: inside the line, or after its newline.
    std::size_t in_block = block_size - out.place.block_used;
    char* block_end = at + (in_block <= size ? in_block : size + 2);
    at[size] = '\r';
    at[size + 1] = '\n';
    out.place = {at + size + 2, size + 1 - in_block};
    return end_block(out, block_end) ? 0 : -1;
}

int pass_whole_blocks(text_stream& out)
{
    if (out.whole_stored == 0)
        return collect_failure(out) ? -1 : 0;
    return hand_on(out, out.whole_stored) ? 0 : -1;
}

int finish_writes(text_stream& out)
{
    wait_for_writer(out);
    return collect_failure(out) ? -1 : 0;
}

bool write_failed(const text_stream& out)
{
    return out.failed;
}

int close_text(text_stream& out)
{
    std::size_t stored = out.place.at - out.batch[out.filling];
    bool written = send_stored(out, stored) && finish_writes(out) == 0;
    if (out.writer_runs)
        stop_writer(out);
    // A write into the system's cache succeeds where the device will fail it:
    // only the flush hears of that, and a close does not.
    if (written && out.to_device)
        written = flush_to_device(out.file);
    out.open = false;
    bool closed = close_file(out.file);
    return written && closed ? 0 : -1;
}
