// rdw-data, be32, le32 and be16-unpadded, as GnuCOBOL writes
// variable-length sequential files (COB_VARSEQ_FORMAT 0 to 3): each record a
// length of its data (the header not counted: 2 bytes big-endian, with
// rdw-data's two zero bytes after them, or 4 bytes either way round), and
// the data, with no padding. A length of 0 is an empty record, not the end:
// the data ends with the file, and a header cut by it is a record cut short.
#include "check.h"
#include "layout.h"

namespace recflat {

// The way back's, both layouts'.
const check_words length_of_data_line_words[] = {
    {"len <= 65535", "line {line} of ", about::record_file,
     ", from byte {at}, is longer than {longest} bytes, the most a 16-bit length of the data counts", cause::none,
     wording::line_fault},
    {},
};

void check_16_bit_length_line(std::size_t len, const line_place& line)
{
    CHECK(len <= 65535 || line_faulted({line, line.at, 65535, {}, 0, 0, nullptr}), "len <= 65535");
}

const check_words length_32_check_words[] = {
    {"len <= 2147483647", "", about::record_file,
     ": the {what} at byte {at} gives the length {found}, more than the longest record's 2147483647",
     cause::none, wording::fault},
    {},
};

// The way back holds a line whole, for be32 and le32 as their header comes
// first, for vbs as the segments' codes depend on where it ends, and for
// lines, whose line may be longer than a batch.
const check_words held_line_words[] = {
    {"len <= 4194304", "line {line} of ", about::record_file,
     ", from byte {at}, is longer than 4194304 bytes, the most a line held whole takes", cause::none,
     wording::line_fault},
    {},
};

void check_held_line(std::size_t len, const line_place& line)
{
    CHECK(len <= longest_held || line_faulted({line, line.at, longest_held, {}, 0, 0, nullptr}), "len <= 4194304");
}

// The record whose header, of header_size bytes, comes next, its text in
// input_line where it lies across reads: the 65,535 bytes of the longest fit.
static bool read_after_header(input_stream& in, record_text& record, std::size_t header_size, const char* what)
{
    if (data_ends(in))
        return false;
    std::int64_t at = read_offset(in);
    const unsigned char* header = take_checked(in, header_size, what, at);
    if (header_size == 4)
        check_spare(header, at, what);
    std::size_t len = big_endian_16(header);
    record.text = reinterpret_cast<const char*>(take_checked(in, len, what, at));
    record.text_len = len;
    return true;
}

bool read_rdw_data(input_stream& in, record_text& record)
{
    return read_after_header(in, record, 4, "record header");
}

bool read_be16_unpadded(input_stream& in, record_text& record)
{
    return read_after_header(in, record, 2, nullptr);
}

// A 32-bit length: a record whose text fits the gather buffer is taken
// whole, a longer one in pieces, from rest.
static bool read_length_32(input_stream& in, record_text& record, record_rest& rest, bool big_endian)
{
    const char* what = "record header";
    if (rest.left == 0) {
        if (data_ends(in))
            return false;
        rest.at = read_offset(in);
        const unsigned char* header = take_checked(in, 4, what, rest.at);
        std::size_t len = big_endian ? big_endian_32(header) : little_endian_32(header);
        CHECK(len <= 2147483647 || record_faulted({rest.at, 4, 4, len, what}), "len <= 2147483647");
        if (len <= input_line_size) {
            record.text = reinterpret_cast<const char*>(take_checked(in, len, what, rest.at));
            record.text_len = len;
            record.line_goes_on = false;
            return true;
        }
        rest.left = rest.asked = len;
    }
    take_piece(in, record, rest.left, rest.asked, what, rest.at);
    return true;
}

bool read_be32(input_stream& in, record_text& record, record_rest& rest)
{
    return read_length_32(in, record, rest, true);
}

bool read_le32(input_stream& in, record_text& record, record_rest& rest)
{
    return read_length_32(in, record, rest, false);
}

}  // namespace recflat
