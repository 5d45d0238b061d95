// The layouts a record file's records may lie in. The default, be16, is the
// record reader's (record_reader.h); each other layout only finds where a
// record's text starts and ends, with its checks, in a small file of its own,
// and its lines go to the text file whole: a NUL is a byte like any other.
#ifndef RECFLAT_LAYOUTS_H
#define RECFLAT_LAYOUTS_H

#include <cstddef>
#include <cstdint>

#include "code_pages.h"
#include "files.h"
#include "input_stream.h"
#include "record_reader.h"
#include "text_lines.h"

enum class layout_kind { be16, le16, rdw, vb, fixed };

struct record_layout {
    layout_kind kind;
    std::size_t record_size;  // fixed: the bytes of every record
};

// The layout that a --layout value names: be16, le16, rdw, vb or fixed:N, N
// from 1 to 65,535. False for any other value.
bool layout_named(const path_char* name, record_layout& named);
// The values, as a message lists them.
extern const char layout_values[];

// The next record of each layout but be16, with every check; false at the end
// of the data.
bool read_le16(input_stream& in, record_text& record);
bool read_rdw(input_stream& in, record_text& record);
// vb's records lie in blocks: block_left is what is left of the current one,
// 0 as the record file starts.
bool read_vb(input_stream& in, record_text& record, std::uint64_t& block_left);
bool read_fixed(input_stream& in, record_text& record, std::size_t record_size);

// Whether the data ends here, between records: no byte is left, and none
// failed to be read.
bool data_ends(input_stream& in);

// Takes size bytes, as take_bytes does, into the gather buffer where they lie
// across reads, and checks that they were there: a file that ends, or can't
// be read, inside them fails the check of a record cut short. what and at
// name the record for the report.
const unsigned char* take_whole(input_stream& in, std::size_t size, const char* what, std::int64_t at);

// Writes a record of a layout as its line: decoded from page (none: the bytes
// as they are); be16's up to its first NUL, before decoding; a fixed record's
// without its trailing spaces, after.
void write_record_line(text_lines& out, const record_text& record, layout_kind kind,
                       const code_page* page);

// Reads fixed records of record_size bytes, each as a line decoded from page,
// line_count counting them as convert does.
void convert_fixed(input_stream& in, text_lines& out, std::int64_t& line_count,
                   std::size_t record_size, const code_page* page);

#endif
