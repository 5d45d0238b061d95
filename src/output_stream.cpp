#include "output_stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "check.h"
#include "files.h"

namespace recflat {

// A full disk may refuse a large write whole that smaller ones would partly
// fill: from the first write it refuses as full, every later write of the
// stream goes full_disk_write bytes at a time, so the file keeps every whole
// block that fits.
constexpr std::size_t full_disk_write = 4096;

// A write through the caller's call: any answer but bytes taken is a failure.
static std::ptrdiff_t write_through(const writing_calls& calls, const char* bytes, std::size_t size,
                                    bool& refused_as_full)
{
    refused_as_full = false;
    int error = 0;
    std::ptrdiff_t taken = calls.write(calls.context, bytes, size, &error);
    if (taken > 0 && static_cast<std::size_t>(taken) <= size)
        return taken;
    set_system_error(taken < 0 && error != 0 ? error : EIO);
    return -1;
}

static bool write_keeping_blocks(output_stream& out, const char* bytes, std::size_t size, std::size_t& done)
{
    std::atomic<bool>& disk_full = out.disk_full;
    int file = out.file;
    done = 0;
    for (std::ptrdiff_t written; size > 0; size -= written, bytes += written, done += written) {
        bool full = disk_full.load(std::memory_order_relaxed), refused_as_full;
        written = out.calls ? write_through(*out.calls, bytes, size, refused_as_full)
                            : write_some(file, bytes, full && size > full_disk_write ? full_disk_write : size,
                                         &refused_as_full);
        if (written < 0 && refused_as_full && !full) {
            disk_full.store(true, std::memory_order_relaxed);
            written = 0;
        } else if (written <= 0) {
            return false;
        }
    }
    return true;
}

// The space a file may hold ahead of what it has written: at most 8 MiB and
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
static void hold_ahead(output_stream& out, std::int64_t start, std::int64_t end)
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
    auto& out = *static_cast<output_stream*>(stream);
    if (out.holding)
        hold_ahead(out, static_cast<std::int64_t>(out.places[slot]), static_cast<std::int64_t>(out.places[slot] + size));
    std::size_t written;
    if (!write_keeping_blocks(out, out.batch[slot], size, written)) {
        // What a regular file holds of the batch's last unit goes: a record
        // file then reads to its end. Any other file keeps what it was given.
        if (out.whole_part && !out.calls)
            cut_off_end(out.file, static_cast<std::int64_t>(written - out.whole_part(out.units, out.batch[slot], written)));
        return -1;
    }
    if (out.to_device)
        start_write_back(out.file, static_cast<std::int64_t>(out.places[slot]), size);
    return 0;
}

bool create_output(output_stream& out, const path_char* path)
{
    out.created = false;
    int given = out.file;
    if (out.calls)
        out.open = true, out.file = -1;
    else if (out.borrowed)
        out.open = use_standard_stream(given, &out.file);
    else
        out.open = path ? open_for_writing(path, &out.file, &out.created) : use_standard_stream(1, &out.file);
    if (out.open && !out.calls)
        widen_pipe(out.file);
    out.to_device = out.open && !out.calls && on_storage(out.file);
    out.reserved = false;
    out.holding = false;
    out.reserved_end = 0;
    out.failed = false;
    out.filling = 0;
    out.ready = 0;
    out.file_end = 0;
    out.whole_part = nullptr;
    out.units = nullptr;
    out.disk_full.store(false, std::memory_order_relaxed);
    out.batch = reinterpret_cast<char(*)[batch_capacity]>(out.batch_space);
    out.at = out.batch[0];
    make_ring(out.ring, batches, write_batch, &out);
    return out.open;
}

void reserve_output_space(output_stream& out, std::int64_t size)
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

bool give_back_reserve(output_stream& out)
{
    if (!out.reserved)
        return true;
    wait_all(out.ring);
    out.reserved = false;
    out.holding = false;
    return give_back_space(out.file);
}

void use_large_pages(output_stream& out)
{
    if (out.at != out.batch[0])
        return;  // the batches hold bytes already
    void* batches_start = large_pages_in(out.batch_space, batches * batch_capacity);
    out.batch = static_cast<char(*)[batch_capacity]>(batches_start);
    out.at = out.batch[0];
}

// Takes in a failed write of the ring's, and says whether a write failed.
static bool collect_failure(output_stream& out)
{
    if (ring_failed(out.ring))
        out.failed = true;
    return out.failed;
}

// Sends the first size bytes stored on to the file, and carries the rest over
// to the start of the next batch, what is left of the ready bytes first.
static bool send_stored(output_stream& out, std::size_t size)
{
    if (collect_failure(out))
        return false;
    char* sent = out.batch[out.filling];
    std::size_t stored = out.at - sent;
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
    out.at = out.batch[out.filling] + (stored - size);
    out.ready -= std::min(size, out.ready);
    out.file_end += size;
    return true;
}

// A small file is written whole at its close and needs no thread; the writer
// starts with the first batch passed on before that. Where the process has one
// processor to run on, or no thread can be had, the stream writes its batches
// itself.
static bool pass_on(output_stream& out, std::size_t size)
{
    if (!out.ring.runs && processors_available() >= 2)
        start_ring_thread(out.ring);
    return send_stored(out, size);
}

bool ready_up_to(output_stream& out, const char* end)
{
    std::size_t ready = end - out.batch[out.filling];
    out.ready = ready;
    std::size_t unaligned = out.whole_part ? 0 : (out.file_end + ready) % write_alignment;
    return ready < batch_size || pass_on(out, ready - unaligned);
}

bool start_long_unit(output_stream& out)
{
    std::size_t stored = out.at - out.batch[out.filling];
    out.long_unit = 0;
    return (stored == 0 ? !collect_failure(out) : pass_on(out, stored)) && finish_writes(out) == 0;
}

bool write_long_part(output_stream& out, const char* bytes, std::size_t size)
{
    std::size_t written;
    if (!write_keeping_blocks(out, bytes, size, written)) {
        out.ring.error = system_error();
        if (!out.calls)
            cut_off_end(out.file, static_cast<std::int64_t>(out.long_unit + written));
        out.failed = true;
        return false;
    }
    if (out.to_device)
        start_write_back(out.file, static_cast<std::int64_t>(out.file_end), size);
    out.file_end += size;
    out.long_unit += size;
    return true;
}

void ready_if_whole(output_stream& out)
{
    if (out.whole_part)
        out.ready = static_cast<std::size_t>(out.at - out.batch[out.filling]);
}

int pass_ready(output_stream& out)
{
    if (out.ready == 0)
        return collect_failure(out) ? -1 : 0;
    return pass_on(out, out.ready) ? 0 : -1;
}

int finish_writes(output_stream& out)
{
    wait_all(out.ring);
    return collect_failure(out) ? -1 : 0;
}

bool write_failed(const output_stream& out)
{
    return out.failed;
}

int write_error(const output_stream& out)
{
    return out.failed ? out.ring.error : 0;
}

void check_written(int result)
{
    CHECK(result >= 0, "result >= 0");
}

void write_ready(output_stream& out)
{
    // After a failed write the ready bytes are lost; trying again could only
    // fail.
    if (out.open && !write_failed(out))
        check_written(pass_ready(out));
    if (out.open && !write_failed(out))
        check_written(finish_writes(out));
}

int close_output(output_stream& out)
{
    std::size_t stored = out.at - out.batch[out.filling];
    bool written = send_stored(out, stored) && finish_writes(out) == 0;
    stop_ring(out.ring);
    written = give_back_reserve(out) && written;
    // A write into the system's cache succeeds where the device will fail it:
    // only the flush hears of that, and a close does not.
    if (written && out.to_device)
        written = flush_to_device(out.file);
    out.open = false;
    bool closed = out.calls || out.borrowed || close_file(out.file);
    return written && closed ? 0 : -1;
}

int close_output_unwritten(output_stream& out)
{
    stop_ring(out.ring);
    bool given_back = give_back_reserve(out);
    out.open = false;
    bool closed = out.calls || out.borrowed || close_file(out.file);
    return given_back && closed ? 0 : -1;
}

}  // namespace recflat
