// The loop of write_short_lines, built with the build's short copy in
// line_writer.cpp and with AVX2's in the AVX2 file. Internal to the file that
// includes it, as the short copy it takes is.
#ifndef RECFLAT_SHORT_LINES_H
#define RECFLAT_SHORT_LINES_H

#include <cstddef>
#include <cstdint>

#include "input_stream.h"
#include "line_writer.h"
#include "record_reader.h"
#include "text_stream.h"

template <short_copier copy>
[[gnu::always_inline]] static inline std::int64_t short_lines(input_stream& in, text_stream& out)
{
    const unsigned char* next = in.next;
    const unsigned char* end = in.end;
    stream_place place = out.place;
    std::int64_t lines = 0;
    // A record that starts this far before the end of what was read lies
    // whole there if its line is short; and a short record passes every check.
    constexpr std::size_t short_record_reach = 2 + short_copy;
    if (static_cast<std::size_t>(end - next) < short_record_reach)
        return 0;
    for (const unsigned char* last = end - short_record_reach; next <= last;) {
        std::size_t text_len = text_len_at(next);
        // A length of 0 ends the data.
        if (text_len == 0 || text_len >= short_copy)
            break;
        const char* text = reinterpret_cast<const char*>(next + 2);
        int written = put_short_line<copy>(out, place, text, text_len);
        if (written < 0) RECFLAT_UNLIKELY
            check_written(written);
        next += 2 + padded(text_len);
        ++lines;
    }
    in.next = next;
    out.place = place;
    return lines;
}

#endif
