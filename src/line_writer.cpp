#include "line_writer.h"

#include <cstring>

#include "check.h"
#include "record_reader.h"

static void check_written(int result)
{
    CHECK(result >= 0, "result >= 0");
}

void write_line(text_stream& out)
{
    // A NUL inside the text ends the line there, as in any C string.
    std::size_t size = std::strlen(input_line);
    input_line[size] = '\n';
    input_line[size + 1] = '\0';
    check_written(write_text(out, input_line, size + 1));
}

void write_whole_blocks(text_stream& out)
{
    check_written(pass_whole_blocks(out));
}
