// fixed:N: every N bytes a record, whose line is its text with the trailing
// spaces removed (U+0020 alone, after decoding), as dd conv=unblock makes it.
#include "layout.h"

bool read_fixed(input_stream& in, record_text& record, std::size_t record_size)
{
    if (data_ends(in))
        return false;
    record.text = reinterpret_cast<const char*>(take_checked(in, record_size, "record", read_offset(in)));
    record.text_len = record_size;
    return true;
}
