// Which layout is this file: every layout's own checked read tried over the
// record file's first 64 MiB, in memory, and the encodings that make its
// records text.
#ifndef RECFLAT_GUESS_H
#define RECFLAT_GUESS_H

#include <cstddef>
#include <cstdint>

#include "files.h"
#include "input_stream.h"
#include "layout.h"

namespace recflat {

// --guess=FILE: reads the file that in has just opened (path: its name as
// given, null for standard input) and prints on standard output the command
// that converts it, then each layout and encoding that reads it whole into
// text, best first. Returns the exit status: 0 when one does, 3 when none
// does (what reads furthest is said instead).
int guess_layout(input_stream& in, const path_char* path);

// For a reason line: the options of the layout and encoding that read the
// regular file open as file whole into text ("--layout rdw --encoding
// IBM037"), be16 left out where but_be16; false where none does or the file
// can't be read. The file is read where it lies, and its position kept.
// *first_part: only its first 64 MiB were read.
bool layout_reading_whole(int file, bool but_be16, char* options, std::size_t size, bool* first_part);

// A layout and encoding that reads the file whole into text, as the guess
// prints it: the options that convert it, its records, the longest, the
// share of its characters that are text, and which text (ASCII, UTF-8,
// ISO-8859-1, EBCDIC).
struct guessed {
    char layout[32];
    char encoding[32];
    std::int64_t records;
    std::int64_t longest;
    double text_share;
    const char* kind;
};

// The guess over what in reads from where it stands, by reads alone, best
// first: up to room of them in found; returns how many there are. A read
// that fails is the failed check of any read.
std::size_t guess_candidates(input_stream& in, guessed* found, std::size_t room);

}  // namespace recflat

#endif
