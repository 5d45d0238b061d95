// The conversion's loop, built once for each short copy: with the build's in
// convert.cpp and with AVX2's in convert_avx2.cpp. Internal to the file that
// includes it, as the short copy it takes is.
#ifndef RECFLAT_CONVERT_LOOP_H
#define RECFLAT_CONVERT_LOOP_H

#include <cstddef>
#include <cstdint>

#include "encodings.h"
#include "input_stream.h"
#include "layouts.h"
#include "record_reader.h"
#include "text_lines.h"

// What the short loop knows of a layout: where a record's text starts after
// it, whether the record at word is short and passes every check, with the
// length of its text, and the bytes of a record with a text of that length,
// which size asks once its line is written. Any other record, and the end of
// the data, the layout's reader takes (read).
template <layout_kind kind>
struct short_records;

template <>
struct short_records<layout_kind::be16> {
    static constexpr std::size_t header = 2;
    // A length of 0, which ends the data, or a long line: read_record's.
    static bool take(const unsigned char* word, std::size_t& text_len)
    {
        text_len = text_len_at(word);
        return text_len - 1 < short_copy - 1;
    }
    static std::size_t size(std::size_t text_len) { return 2 + padded(text_len); }
    static bool read(input_stream& in, record_text& record) { return read_record(in, record); }
};

template <>
struct short_records<layout_kind::le16> {
    static constexpr std::size_t header = 2;
    // A count of 0xFFFF, or one past a short line's: read_le16's.
    static bool take(const unsigned char* count, std::size_t& text_len)
    {
        text_len = count[0] | std::size_t{count[1]} << 8;
        return text_len < short_copy;
    }
    static std::size_t size(std::size_t text_len) { return 2 + padded(text_len); }
    static bool read(input_stream& in, record_text& record) { return read_le16(in, record); }
};

// Whether an rdw record's descriptor passes its checks with a short text.
static inline bool short_descriptor(const unsigned char* descriptor, std::size_t& text_len)
{
    text_len = (std::size_t{descriptor[0]} << 8 | descriptor[1]) - 4;
    return (descriptor[2] | descriptor[3]) == 0 && text_len < short_copy;
}

template <>
struct short_records<layout_kind::rdw> {
    static constexpr std::size_t header = 4;
    static bool take(const unsigned char* descriptor, std::size_t& text_len)
    {
        return short_descriptor(descriptor, text_len);
    }
    static std::size_t size(std::size_t text_len) { return 4 + text_len; }
    static bool read(input_stream& in, record_text& record) { return read_rdw(in, record); }
};

// vb: a record inside the current block; a block's descriptor is read_vb's.
template <>
struct short_records<layout_kind::vb> {
    static constexpr std::size_t header = 4;
    std::uint64_t block_left = 0;  // a record file starts outside any block
    bool take(const unsigned char* descriptor, std::size_t& text_len)
    {
        return short_descriptor(descriptor, text_len) && 4 + text_len <= block_left;
    }
    // The record is the block's from its line on.
    std::size_t size(std::size_t text_len)
    {
        block_left -= 4 + text_len;
        return 4 + text_len;
    }
    bool read(input_stream& in, record_text& record) { return read_vb(in, record, block_left); }
};

// The text of a short line as it is stored: the record's bytes, or a page's
// decoding of them, byte for byte, where the line has no byte that decodes
// into more than one. be16's line then ends at the same NUL either way: every
// page decodes 0x00 alone into NUL.
struct as_bytes {
    static constexpr bool decodes = false;
    const char* operator()(const char* text, std::size_t) { return text; }
};
template <short_decoder decode>
struct decoded {
    static constexpr bool decodes = true;
    const one_byte_table& table;
    char line[short_copy + scan_padding];
    const char* operator()(const char* text, std::size_t size)
    {
        return decode(line, text, size, table) ? line : nullptr;
    }
};

// Writes the records that follow in what was read as lines, as write_line
// would, while each is short and lies whole there (lies_whole, which a short
// record that starts short_record_reach before the end does): the most of
// them, in a loop that holds both streams' places in registers. A write of the
// blocks it fills fails the same check as in write_line. Returns how many
// lines were written. Every layout but be16 keeps a line's NULs.
template <short_copier copy, layout_kind kind, class text_of>
[[gnu::always_inline]] static inline std::int64_t short_lines(input_stream& in, text_lines& out,
                                                              short_records<kind>& layout_state,
                                                              text_of& stored)
{
    const unsigned char* next = in.next;
    const unsigned char* end = in.end;
    stream_place place = place_of(out);
    // The layout's state too (vb's block) is a value of the loop's own.
    short_records<kind> records = layout_state;
    std::int64_t lines = 0;
    // A record that starts this far before the end of what was read lies
    // whole there if its line is short; and a short record passes every check.
    constexpr std::size_t short_record_reach = short_records<kind>::header + short_copy;
    if (static_cast<std::size_t>(end - next) < short_record_reach)
        return 0;
    for (const unsigned char* last = end - short_record_reach; next <= last;) {
        std::size_t text_len;
        if (!records.take(next, text_len))
            break;
        const char* text = stored(reinterpret_cast<const char*>(next + records.header), text_len);
        if (text_of::decodes && !text)
            break;
        constexpr bool whole = kind != layout_kind::be16;
        // The other layouts take the stream's general ways at a block's end,
        // and leave the quick one to be16's bytes alone: GCC builds it into
        // that loop only while that loop alone calls it.
        constexpr line_putter ending = whole                ? put_line_keeping_nuls
                                       : text_of::decodes ? put_line
                                                          : put_line_ending_block;
        int written = put_short_line<copy, whole, ending>(out, place, text, text_len);
        if (written < 0) RECFLAT_UNLIKELY
            check_written(written);
        next += records.size(text_len);
        ++lines;
    }
    in.next = next;
    set_place(out, place);
    layout_state = records;
    return lines;
}

// Every record: the layout's reader takes each one where the short loop stops
// (a long record, one that lies across two reads, one that fails a check, the
// end of the data). The short loop opens each round: with it last, GCC builds
// the portable scan's loop into one that takes a tenth more instructions.
template <short_copier copy, layout_kind kind, class text_of>
[[gnu::always_inline]] static inline void convert_with(input_stream& in, text_lines& out,
                                                       std::int64_t& line_count,
                                                       short_records<kind> records, text_of stored,
                                                       const code_page* page)
{
    for (record_text record;;) {
        line_count += short_lines<copy>(in, out, records, stored);
        if (!records.read(in, record))
            break;
        if (kind == layout_kind::be16 && !text_of::decodes)
            write_line(out, record);
        else
            write_record_line(out, record, kind, page);
        ++line_count;
    }
}

// The conversion of be16 records as bytes.
template <short_copier copy>
[[gnu::always_inline]] static inline void convert_be16(input_stream& in, text_lines& out,
                                                       std::int64_t& line_count)
{
    convert_with<copy>(in, out, line_count, short_records<layout_kind::be16>{}, as_bytes{}, nullptr);
}

// Any other layout or encoding: fixed records each by read_fixed, with no
// short loop, the others as be16's.
template <short_copier copy, short_decoder decode>
[[gnu::always_inline]] static inline void convert_any_layout(input_stream& in, text_lines& out,
                                                             std::int64_t& line_count,
                                                             const record_layout& layout,
                                                             const code_page* page)
{
    if (layout.kind == layout_kind::fixed)
        return convert_fixed(in, out, line_count, layout.record_size, page);
    const one_byte_table* table = page ? &one_byte_table_of(*page) : nullptr;
    auto with = [&](auto records) {
        if (page)
            convert_with<copy>(in, out, line_count, records, decoded<decode>{*table, {}}, page);
        else
            convert_with<copy>(in, out, line_count, records, as_bytes{}, page);
    };
    switch (layout.kind) {
    case layout_kind::be16:
        return with(short_records<layout_kind::be16>{});
    case layout_kind::le16:
        return with(short_records<layout_kind::le16>{});
    case layout_kind::rdw:
        return with(short_records<layout_kind::rdw>{});
    case layout_kind::vb:
        return with(short_records<layout_kind::vb>{});
    case layout_kind::fixed:
        break;
    }
}

#endif
