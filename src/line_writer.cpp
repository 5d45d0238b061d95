#include "line_writer.h"

#include "check.h"

void check_written(int result)
{
    CHECK(result >= 0, "result >= 0");
}

void write_line(text_stream& out, const record_text& record)
{
    // A NUL inside the text ends the line there, as in any C string.
    check_written(put_line(out, record.text, record.text_len));
}

void write_whole_blocks(text_stream& out)
{
    // After a failed write the blocks are lost; trying again could only fail.
    if (out.open && !write_failed(out))
        check_written(pass_whole_blocks(out));
    if (out.open && !write_failed(out))
        check_written(finish_writes(out));
}
