#include "record_reader.h"

#include "check.h"

char input_line[65536];

bool read_record(input_stream& in, record_text& record)
{
    // Read where it lies, as the text is: a copy would be read back at once.
    unsigned char spare_word[2];
    std::size_t taken;
    const unsigned char* length_word = take_bytes(in, 2, spare_word, &taken);
    if (taken < 2) {
        // A single byte left over at the end is not a record; a read error is
        // no end of the data.
        CHECK(!read_failed(in), "!ferror(in)");
        return false;
    }
    int text_len = length_word[0] * 256 + length_word[1];
    // Records start at even offsets, so an odd text is followed by a pad byte.
    int len = text_len + (text_len & 1);
    if (len == 0)
        return false;
    CHECK(len < (int) sizeof(input_line)-1, "len < (int) sizeof(input_line)-1");
    // Most records lie whole in what was read, and are written from there.
    auto* spare = reinterpret_cast<unsigned char*>(input_line);
    const unsigned char* text = take_bytes(in, len, spare, &taken);
    int result = static_cast<int>(taken);
    CHECK(result == len, "result == len");
    record.text = reinterpret_cast<const char*>(text);
    record.text_len = text_len;
    record.room = text == spare ? sizeof input_line : in.end - text;
    return true;
}
