// fixed:N: every N bytes a record, whose line is its bytes with the trailing
// spaces removed (U+0020 alone), as dd conv=unblock makes it.
#include "layouts.h"

bool read_fixed(input_stream& in, record_text& record, std::size_t record_size)
{
    if (data_ends(in))
        return false;
    const unsigned char* bytes = take_whole(in, record_size, "record", read_offset(in));
    std::size_t size = record_size;
    while (size > 0 && bytes[size - 1] == ' ')
        --size;
    record.text = reinterpret_cast<const char*>(bytes);
    record.text_len = size;
    return true;
}
