// The conversion's loop, records into lines, built once for each short copy:
// with the build's in convert.cpp and with AVX2's in kernels_avx2.cpp. Every
// layout goes through it, each as its row in layout.h. Internal to the file
// that includes it, as the short copy it takes is.
#ifndef RECFLAT_FLATTEN_LOOP_H
#define RECFLAT_FLATTEN_LOOP_H

#include <cstddef>
#include <cstdint>

#include "encodings.h"
#include "input_stream.h"
#include "layout.h"
#include "records.h"
#include "text_lines.h"

// The text of a short record's line as it is stored: the record's bytes, or a
// page's decoding of them, size then the decoded bytes'. be16's line ends at
// the same NUL either way: every page decodes 0x00 alone into NUL, and no
// longer sequence holds one.
struct as_bytes {
    static constexpr bool decodes = false;
    const char* operator()(const char* text, std::size_t&) { return text; }
    const char* long_line() { return nullptr; }
};
template <short_decoder decode_short>
struct decoded {
    static constexpr bool decodes = true;
    const one_byte_table& table;
    char line[most_utf8_per_byte * short_copy + scan_padding];
    // Null where the line decodes into short_copy bytes or more, which then
    // lie in long_line.
    const char* operator()(const char* text, std::size_t& size)
    {
        return decode_short(line, text, size, table) || size < short_copy ? line : nullptr;
    }
    const char* long_line() { return line; }
};

// Writes the records that follow in what was read as lines, as write_line
// would, while each is short and lies in what was read (as a short record
// that starts short_record_reach before its end does): the most of them, in
// a loop that holds both streams' places in registers. A write of the blocks
// it fills fails the same check as in write_line. Returns how many lines were
// written.
template <short_copier copy, class layout, class text_of>
[[gnu::always_inline]] static inline std::int64_t short_lines(input_stream& in, text_lines& out,
                                                              layout& layout_state, text_of& stored)
{
    const unsigned char* next = in.next;
    const unsigned char* end = in.end;
    stream_place place = place_of(out);
    // The layout's state too (vb's block) is a value of the loop's own.
    layout records = layout_state;
    std::int64_t lines = 0;
    // A record that starts this far before the end of what was read lies
    // there if its text is short; and a short record passes every check.
    constexpr std::size_t short_record_reach = layout::header + short_copy;
    if (static_cast<std::size_t>(end - next) < short_record_reach)
        return 0;
    for (const unsigned char* last = end - short_record_reach; next <= last;) {
        std::size_t record_text_len;
        if (!records.take(next, record_text_len))
            break;
        std::size_t text_len = record_text_len;
        const char* text = stored(reinterpret_cast<const char*>(next + layout::header), text_len);
        auto trim = [&](const char* line) {
            if (layout::trims_spaces)
                while (text_len > 0 && line[text_len - 1] == ' ')
                    --text_len;
        };
        int written;
        if (text_of::decodes && !text) RECFLAT_UNLIKELY {
            // A decoded line longer than a short copy takes: the general way.
            const char* line = stored.long_line();
            trim(line);
            set_place(out, place);
            written = (layout::keeps_nuls ? put_line_keeping_nuls : put_line)(out, line, text_len);
            place = place_of(out);
        } else {
            trim(text);
            // The other layouts take the stream's general ways at a block's
            // end, and leave the quick one to be16's bytes alone: GCC builds it
            // into that loop only while that loop alone calls it.
            constexpr line_putter ending = layout::keeps_nuls ? put_line_keeping_nuls
                                           : text_of::decodes ? put_line
                                                              : put_line_ending_block;
            written = put_short_line<copy, layout::keeps_nuls, ending>(out, place, text, text_len);
        }
        if (written < 0) RECFLAT_UNLIKELY
            check_written(written);
        next += records.size(record_text_len);
        ++lines;
    }
    in.next = next;
    set_place(out, place);
    layout_state = records;
    return lines;
}

// Every record: the layout's checked read takes each one where the short loop
// stops (a long record, one that lies across two reads, one that fails a
// check, the end of the data). The short loop opens each round: with it last,
// GCC builds the portable scan's loop into one that takes a tenth more
// instructions.
template <short_copier copy, class layout, class text_of>
[[gnu::always_inline]] static inline void convert_with(input_stream& in, text_lines& out,
                                                       std::int64_t& line_count, layout records,
                                                       text_of stored, const code_page* page)
{
    for (record_text record;;) {
        // Between the pieces of a long record's line, what follows is its text.
        if (!record.line_goes_on)
            line_count += short_lines<copy>(in, out, records, stored);
        if (!records.read(in, record))
            break;
        if (!layout::keeps_nuls && !layout::trims_spaces && !text_of::decodes)
            write_line(out, record);
        else
            write_record_line(out, record, layout::keeps_nuls, layout::trims_spaces, page);
        line_count += !record.line_goes_on;
    }
}

// The conversion of be16 records as bytes.
template <short_copier copy>
[[gnu::always_inline]] static inline void convert_be16(input_stream& in, text_lines& out,
                                                       std::int64_t& line_count)
{
    convert_with<copy>(in, out, line_count, be16_layout{{}}, as_bytes{}, nullptr);
}

// Any layout and encoding.
template <short_copier copy, short_decoder decode_short>
[[gnu::always_inline]] static inline void convert_any_layout(input_stream& in, text_lines& out,
                                                             std::int64_t& line_count,
                                                             const record_layout& layout,
                                                             const code_page* page)
{
    with_layout(layout, [&](auto records) {
        if (page)
            convert_with<copy>(in, out, line_count, records,
                               decoded<decode_short>{one_byte_table_of(*page), {}}, page);
        else
            convert_with<copy>(in, out, line_count, records, as_bytes{}, page);
    });
}

#endif
