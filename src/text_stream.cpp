#include "text_stream.h"

#include <algorithm>
#include <cstring>

#include "files.h"
#include "kernels.h"

// The space a text may hold ahead of what it has written: at most 8 MiB and
// at most a 64th of what is free, and none on a disk with less than 64 MiB
// free, so that a run that is stopped, or many at once, leave others room.
static std::int64_t room_to_hold(int file)
{
    constexpr std::int64_t most_held = 8 << 20, least_free = 64 << 20;
    std::int64_t free = free_space(file);
    return free < least_free ? 0 : std::min(most_held, free / 64);
}

// Before a write from start to end: where the next batch would not fit in
// what is reserved, the next stretch, up to what may be held past start (at
// least a batch: 64 MiB free hold 1 MiB). Each stretch is then most of what
// may be held, and the calls few.
static void hold_ahead(text_stream& out, std::int64_t start, std::int64_t end)
{
    if (end + static_cast<std::int64_t>(batch_size) <= out.reserved_end)
        return;
    std::int64_t room = room_to_hold(out.file);
    if (start + room <= out.reserved_end)
        return;
    if (room == 0 || !reserve_space(out.file, out.reserved_end, start + room - out.reserved_end))
        out.holding = false;
    else
        out.reserved_end = start + room;
}

// Writes a batch at its place in the file, and on a storage device has the
// system start putting it there.
static std::ptrdiff_t write_batch(void* stream, std::size_t slot, std::size_t size)
{
    auto& out = *static_cast<text_stream*>(stream);
    if (out.holding)
        hold_ahead(out, static_cast<std::int64_t>(out.places[slot]), static_cast<std::int64_t>(out.places[slot] + size));
    if (!write_all(out.file, out.batch[slot], size))
        return -1;
    if (out.to_device)
        start_write_back(out.file, static_cast<std::int64_t>(out.places[slot]), size);
    return 0;
}

bool create_text(text_stream& out, const path_char* path)
{
    out.created = false;
    out.open = path ? open_for_writing(path, &out.file, &out.created)
                    : use_standard_stream(1, &out.file);
    if (out.open)
        widen_pipe(out.file);
    out.to_device = out.open && on_storage(out.file);
    out.reserved = false;
    out.holding = false;
    out.reserved_end = 0;
    out.failed = false;
    out.filling = 0;
    out.whole_stored = 0;
    out.file_end = 0;
    out.batch = reinterpret_cast<char(*)[batch_capacity]>(out.batch_space);
    out.place = {out.batch[0], 0};
    make_ring(out.ring, batches, write_batch, &out);
    return out.open;
}

void reserve_text_space(text_stream& out, std::int64_t size)
{
    std::int64_t ahead = std::min(room_to_hold(out.file), size);
    if (ahead == 0)
        return;
    out.reserved = true;
    out.holding = reserve_space(out.file, 0, ahead);
    out.reserved_end = out.holding ? ahead : 0;
    // A disk that turned out too small may have given part of it first.
    if (!out.holding) {
        give_back_space(out.file);
        out.reserved = false;
    }
}

bool give_back_reserve(text_stream& out)
{
    if (!out.reserved)
        return true;
    wait_all(out.ring);
    out.reserved = false;
    out.holding = false;
    return give_back_space(out.file);
}

void use_large_pages(text_stream& out)
{
    if (out.place.at != out.batch[0])
        return;  // the batches hold text already
    void* batches_start = large_pages_in(out.batch_space, batches * batch_capacity);
    out.batch = static_cast<char(*)[batch_capacity]>(batches_start);
    out.place.at = out.batch[0];
}

// Takes in a failed write of the ring's, and says whether a write failed.
static bool collect_failure(text_stream& out)
{
    if (ring_failed(out.ring))
        out.failed = true;
    return out.failed;
}

// Sends the first size bytes stored on to the file, and carries the rest over
// to the start of the next batch, what is left of the whole blocks first.
static bool send_stored(text_stream& out, std::size_t size)
{
    if (collect_failure(out))
        return false;
    char* sent = out.batch[out.filling];
    std::size_t stored = out.place.at - sent;
    out.places[out.filling] = out.file_end;
    hand_on(out.ring, out.filling, size);
    if (out.ring.runs)
        out.filling = (out.filling + 1) % batches;
    // The batch to fill next may be the oldest handed on: written by now where
    // the stream writes for itself, and otherwise waited for.
    if (out.ring.in_flight > 0 && out.ring.oldest == out.filling)
        wait_oldest(out.ring);
    if (collect_failure(out))
        return false;
    std::memmove(out.batch[out.filling], sent + size, stored - size);
    out.place.at = out.batch[out.filling] + (stored - size);
    out.whole_stored -= std::min(size, out.whole_stored);
    out.file_end += size;
    return true;
}

// A small file is written whole at its close and needs no thread; the writer
// starts with the first batch passed on before that. Where the process has one
// processor to run on, or no thread can be had, the stream writes its batches
// itself.
static bool pass_on(text_stream& out, std::size_t size)
{
    if (!out.ring.runs && processors_available() >= 2)
        start_ring_thread(out.ring);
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
    return whole < batch_size || pass_on(out, whole - (out.file_end + whole) % write_alignment);
}

// A line of size bytes at text, whose copy stops at each byte that ends a
// piece of it: with copy_plain, at a NUL (which ends the line) or an LF; with
// copy_to_lf, at an LF alone (a NUL is a byte of the line).
template <std::size_t (*copy)(char* to, const char* text, std::size_t limit)>
static int store_line(text_stream& out, const char* text, std::size_t size)
{
    // The stream's place is a value of its own while the line is copied (see
    // stream_place); it goes back at each block's end, and at the line's.
    stream_place place = out.place;
    for (;;) {
        std::size_t limit = std::min(block_size - place.block_used, size);
        std::size_t plain = copy(place.at, text, limit);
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

static std::size_t copy_to_lf(char* to, const char* text, std::size_t limit)
{
    const void* lf = std::memchr(text, '\n', limit);
    std::size_t plain = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text) : limit;
    std::memcpy(to, text, plain);
    return plain;
}

int put_line(text_stream& out, const char* text, std::size_t size)
{
    return store_line<copy_plain>(out, text, size);
}

int put_whole_line(text_stream& out, const char* text, std::size_t size)
{
    return store_line<copy_to_lf>(out, text, size);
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
    return pass_on(out, out.whole_stored) ? 0 : -1;
}

int finish_writes(text_stream& out)
{
    wait_all(out.ring);
    return collect_failure(out) ? -1 : 0;
}

bool write_failed(const text_stream& out)
{
    return out.failed;
}

int write_error(const text_stream& out)
{
    return out.failed ? out.ring.error : 0;
}

int close_text(text_stream& out)
{
    std::size_t stored = out.place.at - out.batch[out.filling];
    bool written = send_stored(out, stored) && finish_writes(out) == 0;
    stop_ring(out.ring);
    written = give_back_reserve(out) && written;
    // A write into the system's cache succeeds where the device will fail it:
    // only the flush hears of that, and a close does not.
    if (written && out.to_device)
        written = flush_to_device(out.file);
    out.open = false;
    bool closed = close_file(out.file);
    return written && closed ? 0 : -1;
}
