// The conversion's loop, built once for each short copy: with the build's in
// convert.cpp and with AVX2's in convert_avx2.cpp. Internal to the file that
// includes it, as the short copy it takes is.
#ifndef RECFLAT_CONVERT_LOOP_H
#define RECFLAT_CONVERT_LOOP_H

#include <cstddef>
#include <cstdint>

#include "input_stream.h"
#include "line_writer.h"
#include "record_reader.h"
#include "text_stream.h"

// Writes the records that follow in what was read as lines, as write_line
// would, while each is short and lies whole there (lies_whole, which a short
// record that starts short_record_reach before the end does): the most of
// them, in a loop that holds both streams' places in registers. A write of the
// blocks it fills fails the same check as in write_line. Returns how many
// lines were written.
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
        // A length of 0, which ends the data, or a long line: read_record's.
        if (text_len - 1 >= short_copy - 1)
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

// Every record: read_record takes each one where the short loop stops (a long
// record, one that lies across two reads, the end of the data). The short loop
// opens each round: with it last, GCC builds the portable scan's loop into one
// that takes a tenth more instructions.
template <short_copier copy>
[[gnu::always_inline]] static inline void convert_with(input_stream& in, text_stream& out,
                                                       std::int64_t& line_count)
{
    for (record_text record;;) {
        line_count += short_lines<copy>(in, out);
        if (!read_record(in, record))
            break;
        write_line(out, record);
        ++line_count;
    }
}

#endif
