// The conversion's loop, records into lines, built once for each short copy:
// with the build's in convert.cpp and with AVX2's in kernels_avx2.cpp. Every
// layout goes through it, each as its row in layout.h. Internal to the file
// that includes it, as the short copy it takes is.
#ifndef RECFLAT_FLATTEN_LOOP_H
#define RECFLAT_FLATTEN_LOOP_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encodings.h"
#include "input_stream.h"
#include "layout.h"
#include "print_control.h"
#include "records.h"
#include "text_lines.h"

namespace recflat {

// The text of a short record's line as it is stored: the record's bytes, or a
// page's decoding of them, size then the decoded bytes'. be16's line ends at
// the same NUL either way: every page decodes 0x00 alone into NUL, and no
// longer sequence holds one.
// checks_defined: the page leaves bytes undefined (code_page's
// leaves_undefined), so that a short record holding one is left to the
// checked read, whose check_defined fails it.
struct as_bytes {
    static constexpr bool decodes = false, checks_defined = false;
    const char* operator()(const char* text, std::size_t&) { return text; }
    const char* long_line() { return nullptr; }
    static bool defined(const unsigned char*, std::size_t) { return true; }
};
template <short_decoder decode_short, bool checks = false>
struct decoded {
    static constexpr bool decodes = true, checks_defined = checks;
    const one_byte_table& table;
    char line[most_utf8_per_byte * short_copy + scan_padding];
    bool defined(const unsigned char* text, std::size_t size) const
    {
        for (std::size_t at = 0; at < size; ++at)
            if (table.utf8[text[at]][3] == 0)
                return false;
        return true;
    }
    // Null where the line decodes into short_copy bytes or more, which then
    // lie in long_line.
    [[gnu::always_inline]] const char* operator()(const char* text, std::size_t& size)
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
        if (text_of::checks_defined && !stored.defined(next + layout::header, record_text_len))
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

// The bytes of a record's text before its first NUL, where be16's line ends:
// the bytes a page decodes.
static inline std::size_t nul_or_end(const record_text& record)
{
    const void* nul = std::memchr(record.text, '\0', record.text_len);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - record.text) : record.text_len;
}

// Where the text of the record just read starts in the file, for a report
// (read_at: where its read started). A record ends where its checked read
// stopped, its bytes as the quick loop counts them (vb's, asked of a copy);
// a piece of a longer one is the last of what was taken, and a line starts
// where its read did.
template <class layout>
static std::int64_t text_offset(const input_stream& in, layout counted, const record_text& record, bool in_pieces,
                                std::int64_t read_at)
{
    if (layout::kind == layout_kind::lines)
        return read_at;
    if (in_pieces)
        return read_offset(in) - static_cast<std::int64_t>(record.text_len);
    return read_offset(in) - static_cast<std::int64_t>(counted.size(record.text_len)) +
           static_cast<std::int64_t>(layout::header);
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
    // A page that leaves bytes undefined: where the record whose pieces are
    // read starts, and whether the next piece starts one.
    std::int64_t record_at = 0;
    bool line_starts = true;
    for (record_text record;;) {
        // Between the pieces of a long record's line, what follows is its text.
        if (!record.line_goes_on)
            line_count += short_lines<copy>(in, out, records, stored);
        std::int64_t read_at = text_of::checks_defined ? read_offset(in) : 0;
        if (!records.read(in, record))
            break;
        if (text_of::checks_defined) {
            std::int64_t text_at = text_offset(in, records, record, record.line_goes_on || !line_starts, read_at);
            if (line_starts)
                record_at = text_at - static_cast<std::int64_t>(layout::header);
            line_starts = !record.line_goes_on;
            check_defined(record, layout::keeps_nuls ? record.text_len : nul_or_end(record), line_count + 1,
                          record_at, static_cast<std::size_t>(text_at - record_at), *page);
        }
        if (!layout::keeps_nuls && !layout::trims_spaces && !text_of::decodes)
            write_line(out, record);
        else
            write_record_line(out, record, layout::keeps_nuls, layout::trims_spaces, page);
        line_count += !record.line_goes_on;
    }
}

// Records whose text starts with a print control (--asa): each through the
// layout's checked read, as their lines are no concern of the short loop's.
template <class layout>
static void convert_controlled(input_stream& in, text_lines& out, std::int64_t& line_count, layout records,
                               const code_page* page)
{
    // A record longer than a read comes in pieces: its control is the first
    // byte of its first piece that holds one (vbs may begin a spanned record
    // with an empty segment).
    bool line_starts = true, record_open = false;
    std::int64_t record_at = 0, record_number = 0;  // its lines are more than its records
    for (record_text record;;) {
        std::int64_t read_at = read_offset(in);
        if (!records.read(in, record))
            break;
        std::int64_t text_at = text_offset(in, records, record, record.line_goes_on || record_open, read_at);
        if (!record_open)
            record_at = text_at - static_cast<std::int64_t>(layout::header), ++record_number;
        record_open = record.line_goes_on;
        if (page && page->leaves_undefined)
            check_defined(record, layout::keeps_nuls ? record.text_len : nul_or_end(record), record_number,
                          record_at, static_cast<std::size_t>(text_at - record_at), *page);
        if (line_starts && record.line_goes_on && record.text_len == 0)
            continue;
        if (line_starts)
            line_count +=
                write_controlled_line(out, record, layout::keeps_nuls, layout::trims_spaces, page, record_at);
        else
            write_record_line(out, record, layout::keeps_nuls, layout::trims_spaces, page);
        line_starts = !record.line_goes_on;
    }
}

// The conversion of be16 records as bytes.
template <short_copier copy>
[[gnu::always_inline]] static inline void convert_be16(input_stream& in, text_lines& out,
                                                       std::int64_t& line_count)
{
    convert_with<copy>(in, out, line_count, be16_layout{{}}, as_bytes{}, nullptr);
}

// A page that leaves bytes undefined: its loop is a function of its own, out
// of the one that the other pages' loops are built in.
template <short_copier copy, short_decoder decode_short, class layout>
[[gnu::noinline]] static void convert_checking_bytes(input_stream& in, text_lines& out, std::int64_t& line_count,
                                                     layout records, const code_page* page)
{
    convert_with<copy>(in, out, line_count, records, decoded<decode_short, true>{one_byte_table_of(*page, out.table), {}}, page);
}

// Any layout and encoding.
template <short_copier copy, short_decoder decode_short>
[[gnu::always_inline]] static inline void convert_any_layout(input_stream& in, text_lines& out,
                                                             std::int64_t& line_count,
                                                             const record_layout& layout,
                                                             const code_page* page)
{
    with_layout(layout, [&](auto records) {
        if (page && page->leaves_undefined)
            convert_checking_bytes<copy, decode_short>(in, out, line_count, records, page);
        else if (page)
            convert_with<copy>(in, out, line_count, records,
                               decoded<decode_short>{one_byte_table_of(*page, out.table), {}}, page);
        else
            convert_with<copy>(in, out, line_count, records, as_bytes{}, page);
    });
}

}  // namespace recflat

#endif
