// fixed:N: every N bytes a record, whose line is its text with the trailing
// spaces removed (U+0020 alone, after decoding), as dd conv=unblock makes it:
// the line writer removes them.
#include "layouts.h"

bool read_fixed(input_stream& in, record_text& record, std::size_t record_size)
{
    if (data_ends(in))
        return false;
    record.text = reinterpret_cast<const char*>(take_whole(in, record_size, "record", read_offset(in)));
    record.text_len = record_size;
    return true;
}

void convert_fixed(input_stream& in, text_lines& out, std::int64_t& line_count,
                   std::size_t record_size, const code_page* page)
{
    for (record_text record; read_fixed(in, record, record_size); ++line_count)
        write_record_line(out, record, layout_kind::fixed, page);
}
