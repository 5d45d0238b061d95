// A buffered text output stream, as the Windows console's text mode has it:
// every LF written is stored as CR LF, and the text goes to the file in whole
// blocks of 4,096 written bytes. The stream gathers blocks into batches, and a
// thread of its own writes each batch while the next one fills: the file always
// holds a beginning of the whole blocks, in order. pass_whole_blocks sends the
// whole blocks held on their way, and finish_writes waits until they are in the
// file, which brings it to where a stream that writes each block as it fills
// would have it: recflat does both before it waits for more of the record file
// and before it reports a failed check.
#ifndef RECFLAT_TEXT_STREAM_H
#define RECFLAT_TEXT_STREAM_H

#include <atomic>
#include <cstddef>

#include "files.h"
#include "threads.h"

constexpr std::size_t text_block = 4096;
// A batch is 256 KiB of text or more: few enough writes for a plain copy's
// speed, few enough batches for a peak memory that stays near a megabyte. One
// fills while the writer has the others.
constexpr std::size_t batch_blocks = 64;
constexpr std::size_t batches = 4;

struct text_stream {
    int file;
    bool open;
    bool failed;        // a write failed; nothing more is written
    std::size_t taken;  // bytes of the current block written so far
    std::size_t whole;  // bytes of data that make up whole blocks
    std::size_t held;   // every byte of data: the whole blocks and the current one
    std::size_t blocks; // whole blocks in data
    char* data;         // the batch being filled
    std::size_t filling;
    // The writer thread, from the first batch handed on before the close; it
    // writes each batch handed on in turn, and written counts them back.
    bool writer_runs;
    thread writer;
    semaphore handed;
    semaphore written;
    std::size_t sizes[batches];  // of each batch handed on
    std::size_t in_flight;       // batches handed on and not yet counted back
    std::atomic<bool> writer_failed;
    // Room for blocks made of LFs only, and for a chunk copied past the end.
    char batch[batches][2 * text_block * batch_blocks + 32];
};

// Opens the text file, creating it where there is none; what it holds stays
// until recflat empties it.
bool create_text(text_stream& out, const path_char* path);

// Writes text up to its first NUL, or all room bytes of it when there is none,
// and a newline. Returns 0 when the stream took every byte, -1 when whole
// blocks could not be written.
int put_line(text_stream& out, const char* text, std::size_t room);

// Sends the whole blocks held on their way to the file, and keeps the current
// one: 0, or -1 when a write has failed.
int pass_whole_blocks(text_stream& out);

// Waits until every block passed on is in the file: 0, or -1 when a write
// failed.
int finish_writes(text_stream& out);

bool write_failed(const text_stream& out);

// Writes everything held, the current block short as it is, and closes the
// file: 0, or -1 on failure.
int close_text(text_stream& out);

#endif
