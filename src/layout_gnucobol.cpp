// rdw-data and be16-unpadded, as GnuCOBOL writes variable-length sequential
// files (COB_VARSEQ_FORMAT 0 and 3): each record a 2-byte big-endian length
// of its data (0 to 65,535, the descriptor not counted), rdw-data's two zero
// bytes, and the data, with no padding. A length of 0 is an empty record,
// not the end: the data ends with the file, and a header cut by it is a
// record cut short.
#include "check.h"
#include "layout.h"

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
