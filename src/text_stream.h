// A buffered text output stream, as the Windows console's text mode has it:
// every LF written is stored as CR LF, and the file receives the text in whole
// blocks of 4,096 written bytes. After a failed check the file holds exactly the
// blocks passed on so far, on every platform.
#ifndef RECFLAT_TEXT_STREAM_H
#define RECFLAT_TEXT_STREAM_H

#include <cstddef>

constexpr std::size_t text_block = 4096;

struct text_stream {
    int file;
    bool open;
    std::size_t taken;  // bytes of the current block written so far
    std::size_t held;   // the same bytes as they go to the file
    char data[2 * text_block];  // room for a block made of LFs only
};

bool create_text(text_stream& out, const char* path);

// Returns 0 when the stream took every byte, -1 when a block could not be written.
int write_text(text_stream& out, const char* text, std::size_t size);

// Writes out what the stream still holds and closes the file: 0, or -1 on failure.
int close_text(text_stream& out);

#endif
