// be16: each record a 16-bit big-endian text length (1 to 65,534), the text,
// and a pad byte after a text of odd length. A length of 0 ends the data.
#include "check.h"
#include "layout.h"

namespace recflat {

const check_words be16_check_words[] = {
    {"len < (int) sizeof(input_line)-1", "", about::record_file, ": the length word at byte ", cause::none,
     wording::longest_record},
    {},
};

const check_words be16_line_words[] = {
    {"len <= 65534", "line {line} of ", about::record_file,
     ", from byte {at}, is longer than {longest} bytes, the most a be16 record holds", cause::none,
     wording::line_fault},
    {},
};

void check_be16_line(std::size_t len, const line_place& line)
{
    CHECK(len <= 65534 || line_faulted({line, line.at, 65534, {}, 0, 0, nullptr}), "len <= 65534");
}

// Whether the record whose length word is at word lies in what was read, up
// to end, and passes every check: its length is no end of the data (0) and
// fits the gather buffer, and its text and pad byte come before end.
static bool lies_in_read(const unsigned char* word, const unsigned char* end)
{
    std::size_t len = padded(big_endian_16(word));
    return len > 0 && len < input_line_size - 1 && len + 2 <= static_cast<std::size_t>(end - word);
}

// Any record, with every check: one that lies across two reads, the end of
// the data, or a length word or a text cut short.
static bool read_record_across(input_stream& in, record_text& record)
{
    unsigned char spare_word[2];
    std::int64_t word_at = read_offset(in);
    const unsigned char* length_word = take_word(in, spare_word);
    if (!length_word)
        return false;
    int text_len = static_cast<int>(big_endian_16(length_word));
    int len = static_cast<int>(padded(text_len));
    if (len == 0)
        return false;
    CHECK(len < (int) input_line_size - 1 || record_faulted({word_at, static_cast<std::size_t>(len), 0, 0, nullptr}), "len < (int) sizeof(input_line)-1");
    record.text = reinterpret_cast<const char*>(take_checked(in, len, nullptr, word_at));
    record.text_len = text_len;
    return true;
}

bool read_record(input_stream& in, record_text& record)
{
    // Most records lie whole in what was read and pass every check: they are
    // written from where they lie, as a copy would be read back at once.
    if (in.end - in.next >= 2 && lies_in_read(in.next, in.end)) {
        record.text = reinterpret_cast<const char*>(in.next + 2);
        record.text_len = big_endian_16(in.next);
        in.next += 2 + padded(record.text_len);
        return true;
    }
    return read_record_across(in, record);
}

}  // namespace recflat
