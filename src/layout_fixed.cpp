// fixed:N: every N bytes a record, whose line is its text with the trailing
// spaces removed (U+0020 alone, after decoding), as dd conv=unblock makes it.
#include "check.h"
#include "layout.h"

namespace recflat {

const check_words fixed_line_words[] = {
    {"len <= record_size", "line {line} of ", about::record_file,
     ", from byte {at}, is longer than {longest} bytes, the record's size: a line is never cut", cause::none,
     wording::line_fault},
    {},
};

void check_fixed_line(std::size_t len, const line_place& line, std::size_t record_size)
{
    CHECK(len <= record_size || line_faulted({line, line.at, record_size, {}, 0, 0, nullptr}), "len <= record_size");
}

bool read_fixed(input_stream& in, record_text& record, std::size_t record_size)
{
    if (data_ends(in))
        return false;
    record.text = reinterpret_cast<const char*>(take_checked(in, record_size, "record", read_offset(in)));
    record.text_len = record_size;
    return true;
}

}  // namespace recflat
