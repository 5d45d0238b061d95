// A buffered text output stream, as the Windows console's text mode has it:
// every LF written is stored as CR LF, and the text goes to the file in whole
// blocks of 4,096 written bytes. The stream holds many blocks and writes them
// together; pass_whole_blocks brings the file to where a stream that writes
// each block as it fills would have it, which a failed check relies on, and
// which recflat does before each read of the record file.
#ifndef RECFLAT_TEXT_STREAM_H
#define RECFLAT_TEXT_STREAM_H

#include <cstddef>

#include "files.h"

constexpr std::size_t text_block = 4096;
constexpr std::size_t blocks_held = 32;

struct text_stream {
    int file;
    bool open;
    bool failed;        // a write failed; nothing more is written
    std::size_t taken;  // bytes of the current block written so far
    std::size_t whole;  // bytes of data that make up whole blocks
    std::size_t held;   // every byte of data: the whole blocks and the current one
    std::size_t blocks; // whole blocks in data
    // Room for blocks made of LFs only, and for a chunk copied past the end.
    char data[2 * text_block * blocks_held + 32];
};

bool create_text(text_stream& out, const path_char* path);

// Writes text up to its first NUL, or all room bytes of it when there is none,
// and a newline. Returns 0 when the stream took every byte, -1 when whole
// blocks could not be written.
int put_line(text_stream& out, const char* text, std::size_t room);

// Writes the whole blocks held, and keeps the current one: 0, or -1 on failure.
int pass_whole_blocks(text_stream& out);

bool write_failed(const text_stream& out);

// Writes everything held, the current block short as it is, and closes the
// file: 0, or -1 on failure.
int close_text(text_stream& out);

#endif
