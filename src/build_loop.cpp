/*
 * Does the work of the lines-to-records loop that needs no kernels: joins a line split across
 * reads, writes a vbs record over several blocks, fails a faulty line, and finds where whole
 * records end. build_with gathers into buffers of build_room, stores the text, then puts the
 * record in the batch or hands it to write_spanned. cut_to_records_when_failing runs before the
 * first line is read and leaves whole_records on the output stream as a callback. The check texts
 * in the table are the very ones the two fail functions pass to CHECK.
 */
#include "build_loop.h"


#include "check_words.h"

namespace recflat {

// in is the text file here: about::record_file names it.
const check_words words_of_line_checks[] = {
    {"memchr(line, 0, len) == NULL", "line {line} of ", about::record_file,
     " holds a NUL at byte {at}, where a be16 record's line would end", cause::none, wording::line_fault},
    {"utf8_valid", "line {line} of ", about::record_file, " holds bytes that are no UTF-8 at byte {at}: {bytes}",
     cause::none, wording::line_fault},
    {"in_code_page", "line {line} of ", about::record_file, " holds {character} at byte {at}, which {page} has no byte for",
     cause::none, wording::line_fault},
    {},
};

std::size_t gather_line(build_room& room, input_stream& in, const unsigned char*& gathered, bool held_lines)
{
    // Up to a line's LF, as the room of the longest line allows.
    const std::size_t most = held_lines ? most_held_gathered : gather_size;
    unsigned char* line = held_lines ? room.long_gathered : room.gathered_line;
    std::size_t size = 0;
    while (size < most && more_to_read(in)) {
        const void* lf = std::memchr(in.next, '\n', static_cast<std::size_t>(in.end - in.next));
        auto part = static_cast<std::size_t>((lf ? static_cast<const unsigned char*>(lf) : in.end) - in.next);
        std::size_t kept = part < most - size ? part : most - size;
        std::memcpy(line + size, in.next, kept);
        size += kept;
        in.next += kept;
        // With kept less than part the LF lies beyond what fits, so the line stays cut. Where the
        // text fills the room exactly, its LF lands at line[most]: the buffer needs a byte more
        // than most.
        if (lf && kept == part) {
            line[size++] = '\n';
            ++in.next;
            gathered = line;
            return size;
        }
    }
    // Short of most, the loop ended because no more could be read: that is the end of the text or
    // a failed read, told apart here. A size of 0 tells build_with that no line is left.
    if (size < most)
        data_ends(in);
    gathered = line;
    return size;
}

unsigned char* held_line(build_room& room, std::size_t header)
{
    // build_with takes the same header off again, so its record starts at held_text itself.
    return room.held_text + header;
}

bool write_spanned(build_room& room, output_stream& out, const unsigned char* open_block, std::size_t used, const unsigned char* text,
                   std::size_t len, std::size_t block)
{
    unsigned char* spanned_blocks = room.spanned_blocks;
    std::size_t at = 0, block_at = 0;
    if (open_block) {
        std::memcpy(spanned_blocks, open_block, used);
        at = used;
    } else {
        // No open block: the first one starts with 4 bytes kept for its descriptor.
        at = used = 4;
    }
    if (!start_long_unit(out))
        return false;
    // With block 32, no open block and 60 bytes of text, the segments take 24, 24 and 12 bytes
    // under codes 1, 3 and 2, in blocks of 32, 32 and 20. build_with passes an open block only
    // with 5 bytes or more left, so the subtraction can't wrap there.
    for (bool first = true;; first = false) {
        // Each segment takes what its block has room for, at least a byte.
        std::size_t part = block - used - 4 < len ? block - used - 4 : len;
        len -= part;
        put_big_endian_16(spanned_blocks + at, 4 + part);
        spanned_blocks[at + 2] = first ? 1 : len > 0 ? 3 : 2;
        spanned_blocks[at + 3] = 0;
        std::memcpy(spanned_blocks + at + 4, text, part);
        text += part;
        at += 4 + part;
        used += 4 + part;
        // The descriptor is put once its segment is, as only then is the block's length known; for
        // a joined block it replaces the old length.
        put_big_endian_16(spanned_blocks + block_at, used);
        spanned_blocks[block_at + 2] = spanned_blocks[block_at + 3] = 0;
        if (len == 0)
            break;
        // Flushes between blocks, when another full one might not fit, so block_at never points at
        // bytes already written.
        if (at + block > sizeof room.spanned_blocks) {
            if (!write_long_part(out, reinterpret_cast<const char*>(spanned_blocks), at))
                return false;
            at = 0;
        }
        block_at = at;
        at += 4;
        used = 4;
    }
    return write_long_part(out, reinterpret_cast<const char*>(spanned_blocks), at);
}

void fail_nul(const line_place& line, std::int64_t at)
{
    CHECK(line_faulted({line, at, 0, {}, 0, 0, nullptr}), "memchr(line, 0, len) == NULL");
    // Reaching this is undefined behaviour, so line_faulted must fail the CHECK and the CHECK must
    // not return.
    __builtin_unreachable();
}

void fail_encoding(const encode_fault& fault, const line_place& line, const char* page)
{
    line_fault faulty = {line, line.at + static_cast<std::int64_t>(fault.at), 0, {}, fault.size, fault.character, page};
    std::memcpy(faulty.bytes, fault.bytes, sizeof faulty.bytes);
    // Valid UTF-8 passes here without calling line_faulted, and fails the next check as a
    // character the page lacks.
    CHECK(!fault.not_utf8 || line_faulted(faulty), "utf8_valid");
    CHECK(line_faulted(faulty), "in_code_page");
    __builtin_unreachable();
}

// The bytes of whole records at the start of size bytes that begin with
// one, by their headers as the loop put them. A record longer than a batch,
// and vbs's spanned records, go to the file apart, and are never among them.
static std::size_t whole_records(const void* units, const char* bytes, std::size_t size)
{
    const auto& layout = *static_cast<const record_layout*>(units);
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t whole = 0;
    for (;;) {
        if (layout.kind == layout_kind::lines) {
            // A line's record ends at its newline.
            const void* newline = std::memchr(at + whole, layout.newline, size - whole);
            if (!newline)
                return whole;
            whole = static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - at) + 1;
            continue;
        }
        // Fixed records have no header to read: with a record size of 80, 200 bytes give 160
        // whole.
        std::size_t unit = layout.record_size;
        std::size_t header = layout.kind == layout_kind::fixed                                   ? 0
                             : layout.kind == layout_kind::be32 || layout.kind == layout_kind::le32 ? 4
                                                                                                    : 2;
        if (size - whole < header)
            return whole;
        if (layout.kind == layout_kind::be16)
            unit = 2 + padded(big_endian_16(at + whole));
        else if (layout.kind == layout_kind::le16)
            unit = 2 + padded(le16_count(at + whole));
        else if (layout.kind == layout_kind::be16_unpadded)
            unit = 2 + big_endian_16(at + whole);
        else if (layout.kind == layout_kind::rdw_data)
            unit = 4 + big_endian_16(at + whole);
        else if (layout.kind == layout_kind::be32)
            unit = 4 + big_endian_32(at + whole);
        else if (layout.kind == layout_kind::le32)
            unit = 4 + little_endian_32(at + whole);
        else if (layout.kind != layout_kind::fixed)
            unit = big_endian_16(at + whole);  // rdw's record descriptor, vb's and vbs's block descriptor
        // A unit of 0 would loop for ever. Since whole never exceeds size, comparing what is left
        // can't overflow as whole + unit might.
        if (unit == 0 || size - whole < unit)
            return whole;
        whole += unit;
    }
}

void cut_to_records_when_failing(build_room& room, output_stream& out, const record_layout& layout)
{
    // The stream keeps a pointer, so it gets the room's copy, which outlasts the caller's layout;
    // the room must stay alive as long as the stream may call back.
    room.units = layout;
    out.whole_part = whole_records;
    out.units = &room.units;
}

}  // namespace recflat
