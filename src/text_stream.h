// A buffered text output stream, as the Windows console's text mode has it:
// every LF written is stored as CR LF, and the text goes to the file in whole
// blocks of 4,096 written bytes. The stream gathers blocks into batches, and a
// thread of its own writes each batch while the next one fills: the file always
// holds a beginning of the whole blocks, in order, and a full batch's write ends
// at a multiple of write_alignment in it. pass_whole_blocks sends the
// whole blocks held on their way, and finish_writes waits until they are in the
// file, which brings it to where a stream that writes each block as it fills
// would have it: recflat does both before it waits for more of the record file
// and before it reports a failed check.
#ifndef RECFLAT_TEXT_STREAM_H
#define RECFLAT_TEXT_STREAM_H

#include <cstddef>

#include "files.h"
#include "hand_off.h"
#include "kernels.h"

constexpr std::size_t block_size = 4096;
#ifdef RECFLAT_FUZZ
// Batches of 8 KiB (two blocks without LFs), so that the fuzzer's short inputs
// go round the ring.
constexpr std::size_t batch_size = 2 * block_size;
#else
// A batch goes on once its whole blocks take a megabyte: as few writes as a
// plain copy makes, and few enough batches for a peak memory of a few
// megabytes, whatever the text.
constexpr std::size_t batch_size = 1 << 20;
#endif
// A full batch goes up to the last multiple of this in the file, the whole
// blocks after it with the next batch: Linux then caches a new file in large
// folios, not in small ones around each write's end, and writing it to ext4
// takes several percent less time.
constexpr std::size_t write_alignment = batch_size / 16;
static_assert(write_alignment > 0 && write_alignment <= batch_size, "a full batch sends bytes");
// One batch fills while the writer has the others.
constexpr std::size_t batches = 4;
static_assert(batches <= most_slots, "every batch is a slot of the ring");
// What a batch holds: a block is stored in at most twice its bytes (all LFs),
// and may start just short of the batch's size; the scans' padding after it.
constexpr std::size_t batch_capacity = batch_size + 2 * block_size + scan_padding;

// Where the next line goes: the byte after all that is stored in the batch
// being filled, and how much of the current block's text is there. A loop
// that stores lines takes the place into a value of its own once and gives it
// back once: what it stores are chars, which may alias anything, so a place
// read from the stream would be read again after every byte stored.
struct stream_place {
    char* at;
    std::size_t block_used;  // bytes of text in the current block, before the CR LF expansion
};

struct text_stream {
    int file;
    bool open;
    // On a storage device, the text is put on it before the close is done:
    // each batch is started on its way there as it is written, and the close
    // waits for all.
    bool to_device;
    bool created;  // by create_text: its folder's entry is new too
    bool reserved;  // space past the text's end, from reserve_text_space until given back
    // The reservation goes on ahead of the writes, a stretch at a time, to
    // reserved_end, until the disk has no room for more.
    bool holding;
    std::int64_t reserved_end;
    bool failed;   // a write failed, as the stream has taken in from its ring
    // The batch being filled, batch[filling]: the whole blocks stored first,
    // then the block being filled.
    std::size_t filling;
    stream_place place;
    std::size_t whole_stored;  // the bytes the whole blocks take, less than batch_size
    std::size_t file_end;      // where the bytes sent on end in the file, which recflat emptied
    // The writes of the batches, each handed on with its size and, here, the
    // place where it goes in the file. A thread writes them from the first
    // batch handed on before the close, while the next fills; the batches
    // before filling in the ring are in flight, filling never is. Where no
    // thread is, the stream writes each itself. After a failed write nothing
    // more is written, as a stream that writes each block as it fills would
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
bool create_text(text_stream& out, const path_char* path);

// Reserves the text file's space ahead of its writes, for a text of about
// size bytes, where that spares its file system work (reserve_space): for a
// file that recflat emptied or made, before the first line.
void reserve_text_space(text_stream& out, std::int64_t size);
// Gives back the space reserved past the text's end, once no write handed on
// is in flight, so that the file takes no more than its size: before the
// close, and before a failed check ends the run. False where the system
// fails it.
bool give_back_reserve(text_stream& out);

// Puts the batches on large pages where the system has them, for a text that
// will likely fill every batch. Only before the first line.
void use_large_pages(text_stream& out);

// Writes a line of text: the size bytes at text, up to the first NUL among
// them, and a newline. The text has the scans' padding after it. Returns 0 when
// the stream took every byte, -1 when whole blocks could not be written.
int put_line(text_stream& out, const char* text, std::size_t size);

// The same, with every byte of the text in the line: a NUL is kept.
int put_whole_line(text_stream& out, const char* text, std::size_t size);

// What put_short_line does with a line that reaches the end of the current
// block, once in 4,096 bytes, at the stream's own place: the block ends inside
// the line or after it, and a full batch goes on to the file.
int put_line_ending_block(text_stream& out, const char* text, std::size_t size);

// Stores a line of text shorter than short_copy as put_line does, at place,
// the stream's place that the caller took from it and will give back; with
// whole, as put_whole_line does. A line that reaches the end of the current
// block goes to ending, which stores it as either does. Returns as put_line
// does. The short copy is the build's, or one that the processor recflat runs
// on is known to have.
using line_putter = int (*)(text_stream& out, const char* text, std::size_t size);
template <short_copier copy, bool whole = false, line_putter ending = put_line_ending_block>
[[gnu::always_inline]] inline int put_short_line(text_stream& out, stream_place& place, const char* text,
                          std::size_t size)
{
    if (place.block_used + size + 1 >= block_size) RECFLAT_UNLIKELY {
        out.place = place;
        int result = ending(out, text, size);
        place = out.place;
        return result;
    }
    // A piece up to each LF inside the text and one to its end. Each piece's
    // text counts once in the block and is stored in at most twice its bytes.
    auto end_line = [&](std::size_t plain) {
        place.at[plain] = '\r';
        place.at[plain + 1] = '\n';
        place.at += plain + 2;
        place.block_used += plain + 1;
    };
    for (;;) {
        std::size_t stop = copy(place.at, text, size);
        if (stop >= size) {
            end_line(size);
            return 0;
        }
        bool text_ends = text[stop] == '\0';
        if (whole && text_ends) RECFLAT_UNLIKELY {
            // A NUL of a whole line is a byte like any other.
            place.at[stop] = '\0';
            place.at += stop + 1;
            place.block_used += stop + 1;
        } else {
            end_line(stop);
            if (text_ends)
                return 0;
        }
        text += stop + 1;
        size -= stop + 1;
    }
}

// Sends the whole blocks held on their way to the file, and keeps the current
// one: 0, or -1 when a write has failed.
int pass_whole_blocks(text_stream& out);

// Waits until every block passed on is in the file: 0, or -1 when a write
// failed.
int finish_writes(text_stream& out);

// Whether a write has failed, as far as the stream has seen; the writer's
// failure shows from the next pass or wait.
bool write_failed(const text_stream& out);
// The system's error of the write that failed, or 0.
int write_error(const text_stream& out);

// Writes everything held, the current block short as it is, has it put on
// the device where it goes to one, and closes the file: 0, or -1 on failure.
int close_text(text_stream& out);

#endif
