#include "line_writer.h"

#include <cstring>

#include "check.h"
#include "record_reader.h"

void write_line(text_stream& out)
{
    // A NUL inside the text ends the line there, as in any C string.
    std::size_t size = std::strlen(input_line);
    input_line[size] = '\n';
    input_line[size + 1] = '\0';
    int result = write_text(out, input_line, size + 1);
    CHECK(result >= 0, "result >= 0");
}
