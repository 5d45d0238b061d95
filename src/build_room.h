// The way back's room: what one conversion of lines into records keeps
// apart from its streams, so that conversions on two threads share nothing.
#ifndef RECFLAT_BUILD_ROOM_H
#define RECFLAT_BUILD_ROOM_H

#include <cstddef>

#include "encodings.h"
#include "kernels.h"
#include "layout.h"

namespace recflat {

// The longest text of any layout's record: a line's text is stored up to one
// byte past it, which is then too long for every layout.
constexpr std::size_t longest_text = 65535;

// A line gathered across reads: the most bytes of UTF-8 that the longest
// text takes, and a CR.
constexpr std::size_t gather_size = most_utf8_per_byte * (longest_text + 1) + 1;
// The same for the layouts that hold their lines, for the longest line they
// take: the line as gathered, and its text once stored, behind the most
// header bytes and a print control.
constexpr std::size_t most_held_gathered = most_utf8_per_byte * (longest_held + 1) + 1;
constexpr std::size_t most_held_header = 4 + 1;

// Storage the system gives as it is first touched, so that no other layout's
// run, and no shorter line, pays for the held lines' 8 MiB.
struct build_room {
    unsigned char gathered_line[gather_size + 1 + scan_padding];
    unsigned char long_gathered[most_held_gathered + 1 + scan_padding];
    unsigned char held_text[most_held_header + longest_held + 1 + scan_padding];
    // The blocks of a spanned record go to the file as they fill this, whole.
    unsigned char spanned_blocks[1 << 18];
    // The layout the stream's whole_records reads.
    record_layout units;
    // The page's encoding, filled as the conversion starts.
    page_encoding encoding;
};

}  // namespace recflat

#endif
