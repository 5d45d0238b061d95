#include "record_reader.h"

#include "check.h"

static char gather_space[65536 + scan_padding];
char (&input_line)[65536] = reinterpret_cast<char(&)[65536]>(gather_space);
static record_fault fault;

record_fault last_record_fault()
{
    return fault;
}

bool record_faulted(const record_fault& checked)
{
    fault = checked;
    return false;
}

// Any record, with every check: one that lies across two reads, the end of
// the data, or a length word or a text cut short.
static bool read_record_across(input_stream& in, record_text& record)
{
    unsigned char spare_word[2];
    std::size_t taken;
    std::int64_t word_at = in.bytes_read - (in.end - in.next);
    const unsigned char* length_word = take_bytes(in, 2, spare_word, &taken);
    if (taken < 2) {
        // A single byte left over at the end is not a record; a read error is
        // no end of the data.
        CHECK(!read_failed(in), "!ferror(in)");
        return false;
    }
    int text_len = static_cast<int>(text_len_at(length_word));
    int len = static_cast<int>(padded(text_len));
    if (len == 0)
        return false;
    fault = {word_at, static_cast<std::size_t>(len), 0, 0, nullptr};
    CHECK(len < (int) sizeof(input_line)-1, "len < (int) sizeof(input_line)-1");
    auto* spare = reinterpret_cast<unsigned char*>(input_line);
    const unsigned char* text = take_bytes(in, len, spare, &taken);
    int result = static_cast<int>(taken);
    fault.left = taken;
    CHECK(result == len, "result == len");
    record.text = reinterpret_cast<const char*>(text);
    record.text_len = text_len;
    return true;
}

bool read_record(input_stream& in, record_text& record)
{
    // Most records lie whole in what was read and pass every check: they are
    // written from where they lie, as a copy would be read back at once.
    if (in.end - in.next >= 2 && lies_whole(in.next, in.end)) {
        record.text = reinterpret_cast<const char*>(in.next + 2);
        record.text_len = text_len_at(in.next);
        in.next += 2 + padded(record.text_len);
        return true;
    }
    return read_record_across(in, record);
}
