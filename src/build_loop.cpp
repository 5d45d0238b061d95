#include "build_loop.h"

#include "check_words.h"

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

constexpr std::size_t gather_size = most_utf8_per_byte * (longest_text + 1) + 1;
static unsigned char gathered_line[gather_size + 1 + scan_padding];

std::size_t gather_line(input_stream& in, const unsigned char*& gathered)
{
    gathered = gathered_line;
    std::size_t size = 0;
    while (size < gather_size && more_to_read(in)) {
        const void* lf = std::memchr(in.next, '\n', static_cast<std::size_t>(in.end - in.next));
        auto part = static_cast<std::size_t>((lf ? static_cast<const unsigned char*>(lf) : in.end) - in.next);
        std::size_t kept = part < gather_size - size ? part : gather_size - size;
        std::memcpy(gathered_line + size, in.next, kept);
        size += kept;
        in.next += kept;
        if (lf && kept == part) {
            gathered_line[size++] = '\n';
            ++in.next;
            return size;
        }
    }
    if (size < gather_size)
        data_ends(in);
    return size;
}

void fail_nul(const line_place& line, std::int64_t at)
{
    CHECK(line_faulted({line, at, 0, {}, 0, 0, nullptr}), "memchr(line, 0, len) == NULL");
    __builtin_unreachable();
}

void fail_encoding(const encode_fault& fault, const line_place& line, const char* page)
{
    line_fault faulty = {line, line.at + static_cast<std::int64_t>(fault.at), 0, {}, fault.size, fault.character, page};
    std::memcpy(faulty.bytes, fault.bytes, sizeof faulty.bytes);
    CHECK(!fault.not_utf8 || line_faulted(faulty), "utf8_valid");
    CHECK(line_faulted(faulty), "in_code_page");
    __builtin_unreachable();
}

// The bytes of whole records at the start of size bytes that begin with
// one, by their headers as the loop put them.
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
        std::size_t unit = layout.record_size;
        std::size_t header = layout.kind == layout_kind::fixed ? 0 : 2;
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
        else if (layout.kind != layout_kind::fixed)
            unit = big_endian_16(at + whole);  // rdw's record descriptor, vb's block descriptor
        if (unit == 0 || size - whole < unit)
            return whole;
        whole += unit;
    }
}

// The layout the stream's whole_records reads, as one run has one.
static record_layout units;

void cut_to_records_when_failing(output_stream& out, const record_layout& layout)
{
    units = layout;
    out.whole_part = whole_records;
    out.units = &units;
}
