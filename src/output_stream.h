// The text file's writes, behind the program: the writer stores bytes at the
// stream's place and says up to where they are ready, whole units of its own
// (text_lines' blocks) that may go to the file; the stream gathers them into
// batches, and a thread of its own writes each batch while the next one fills.
// The file always holds a beginning of the ready bytes, in order, and a full
// batch's write ends at a multiple of write_alignment in it. pass_ready sends
// the ready bytes held on their way, and finish_writes waits until they are in
// the file, which brings it to where a stream that writes each unit as it is
// ready would have it: recflat does both before it waits for more of the
// record file and before it reports a failed check.
#ifndef RECFLAT_OUTPUT_STREAM_H
#define RECFLAT_OUTPUT_STREAM_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "files.h"
#include "hand_off.h"
#include "kernels.h"

namespace recflat {

#ifdef RECFLAT_FUZZ
// Batches of 8 KiB (two blocks of text without LFs), so that the fuzzer's
// short inputs go round the ring.
constexpr std::size_t batch_size = 8192;
#else
// A batch goes on once its ready bytes take a megabyte: as few writes as a
// plain copy makes, and few enough batches for a peak memory of a few
// megabytes, whatever the text.
constexpr std::size_t batch_size = 1 << 20;
#endif
// A full batch goes up to the last multiple of this in the file, the ready
// bytes after it with the next batch: Linux then caches a new file in large
// folios, not in small ones around each write's end, and writing it to ext4
// takes several percent less time.
constexpr std::size_t write_alignment = batch_size / 16;
static_assert(write_alignment > 0 && write_alignment <= batch_size, "a full batch sends bytes");
// One batch fills while the writer has the others.
constexpr std::size_t batches = 4;
static_assert(batches <= most_slots, "every batch is a slot of the ring");
// The bytes a writer may store past batch_size ready ones before it says
// where they end: a record of the longest text and its header, which may
// start just short of the batch's size (a block of text, stored in at most
// twice its bytes, takes less).
constexpr std::size_t most_unready = 65536 + 16;
// What a batch holds: its bytes, and the scans' padding after them.
constexpr std::size_t batch_capacity = batch_size + most_unready + scan_padding;

// A file that the caller writes for the stream: write takes at most size
// bytes at bytes and returns how many it took (more than 0), or -1 with the
// system's error in *error.
struct writing_calls {
    std::ptrdiff_t (*write)(void* context, const void* bytes, std::size_t size, int* error);
    void* context;
};

struct output_stream {
    int file;
    bool open;
    // Set before the stream opens, as an input stream's: the caller's open
    // file, or the caller's calls.
    bool borrowed;
    const writing_calls* calls;
    // On a storage device, the bytes are put on it before the close is done:
    // each batch is started on its way there as it is written, and the close
    // waits for all.
    bool to_device;
    bool created;  // by create_output: its folder's entry is new too
    bool reserved;  // space past the file's end, from reserve_output_space until given back
    // The reservation goes on ahead of the writes, a stretch at a time, to
    // reserved_end, until the disk has no room for more.
    bool holding;
    std::int64_t reserved_end;
    bool failed;   // a write failed, as the stream has taken in from its ring
    // The batch being filled, batch[filling]: the ready bytes stored first,
    // then the ones not yet ready, up to at, where the writer stores next.
    std::size_t filling;
    char* at;
    std::size_t ready;     // the bytes ready, less than batch_size
    std::size_t file_end;  // where the bytes sent on end in the file, which recflat emptied
    // A record file's units are records (vb's blocks): each batch goes on
    // whole, up to its last ready byte, so that it starts with a unit; and a
    // write that fails leaves the file cut back to its last whole unit, which
    // whole_part finds in the bytes of a batch (of units). Null for text.
    std::size_t (*whole_part)(const void* units, const char* bytes, std::size_t size);
    const void* units;
    std::uint64_t long_unit;  // the bytes written of a unit longer than a batch
    // From the first write that a full disk refuses, on the writer's thread,
    // the stream writes a block at a time (write_keeping_blocks).
    std::atomic<bool> disk_full;
    // The writes of the batches, each handed on with its size and, here, the
    // place where it goes in the file. A thread writes them from the first
    // batch handed on before the close, while the next fills; the batches
    // before filling in the ring are in flight, filling never is. Where no
    // thread is, the stream writes each itself. After a failed write nothing
    // more is written, as a stream that writes each unit as it is ready would
    // stop at the first that fails.
    hand_off_ring ring;
    std::size_t places[batches];
    // The batches, in batch_space: at its start, or at its first large page
    // for a long text.
    char (*batch)[batch_capacity];
    char batch_space[batches * batch_capacity + large_page];
};

// Opens the text file, creating it where there is none; what it holds stays
// until recflat empties it. With no path, standard output is the text file.
// A text on a storage device goes to the device.
bool create_output(output_stream& out, const path_char* path);

// Reserves the file's space ahead of its writes, for about size bytes, where
// that spares its file system work (reserve_space): for a file that recflat
// emptied or made, before the first byte is stored.
void reserve_output_space(output_stream& out, std::int64_t size);
// Gives back the space reserved past the file's end, once no write handed on
// is in flight, so that the file takes no more than its size: before the
// close, and before a failed check ends the run. False where the system
// fails it.
bool give_back_reserve(output_stream& out);

// Puts the batches on large pages where the system has them, for a text that
// will likely fill every batch. Only before the first byte is stored.
void use_large_pages(output_stream& out);

// The bytes stored before end are ready: a full batch goes on to the file up
// to a multiple of write_alignment in it, and what is stored after that with
// the next. False when a write has failed.
bool ready_up_to(output_stream& out, const char* end);

// A record writer's place, at, where it stores next, and ready_end, the end
// of its ready bytes (less than batch_size past the batch's start): every
// byte stored before at is whole, so that a failure writes them all, and the
// ones before ready_end go to the file before recflat waits.
inline void set_stored(output_stream& out, char* at, const char* ready_end)
{
    out.at = at;
    out.ready = static_cast<std::size_t>(ready_end - out.batch[out.filling]);
}

// A unit longer than a batch holds (a record of a long line, a spanned
// record's blocks) goes to the file in parts, after every byte stored
// before it, on the writer's own thread: start_long_unit sends the stored
// bytes and waits for them, and each write_long_part writes the next part.
// A part that can't be written cuts a regular file back to before the unit,
// which the stream's failure then stops as any write's. False when a write
// has failed.
bool start_long_unit(output_stream& out);
bool write_long_part(output_stream& out, const char* bytes, std::size_t size);

// Before a failure is reported: where a record writer's bytes are whole, all
// that is stored is ready.
void ready_if_whole(output_stream& out);

// Sends the ready bytes held on their way to the file, and keeps the rest:
// 0, or -1 when a write has failed.
int pass_ready(output_stream& out);

// Waits until every byte passed on is in the file: 0, or -1 when a write
// failed.
int finish_writes(output_stream& out);

// Whether a write has failed, as far as the stream has seen; the writer's
// failure shows from the next pass or wait.
bool write_failed(const output_stream& out);
// The system's error of the write that failed, or 0.
int write_error(const output_stream& out);

// Fails the check of a write where its result is below 0: the one check of
// every write of the text, wherever the stream hears of its failure.
void check_written(int result);

// Writes the ready bytes the stream holds to the file and waits until they
// are there, unless the stream is closed or a write failed before; bytes that
// can't be written fail check_written.
void write_ready(output_stream& out);

// Writes everything stored, ready or not, has it put on the device where it
// goes to one, and closes the file: 0, or -1 on failure.
int close_output(output_stream& out);

// After a failure, once the whole blocks are written: stops the writer,
// gives back the space reserved and closes the file, leaving what is stored
// and not ready unwritten. 0, or -1 on failure.
int close_output_unwritten(output_stream& out);

}  // namespace recflat

#endif
