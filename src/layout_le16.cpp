// le16: each record a 2-byte little-endian count (0 to 32,767), that many
// bytes, and a pad byte after an odd count. A count of 0xFFFF says that the
// rest of its 512-byte block (counted from the file's start) holds no record.
#include "check.h"
#include "layout.h"

namespace recflat {

constexpr std::int64_t le16_block = 512;

const check_words le16_check_words[] = {
    {"len <= 32767", "", about::record_file,
     ": the count at byte {at} is {found}, more than the longest record's 32767", cause::none,
     wording::fault},
    {},
};

const check_words le16_line_words[] = {
    {"len <= 32767", "line {line} of ", about::record_file,
     ", from byte {at}, is longer than {longest} bytes, the most an le16 record holds", cause::none,
     wording::line_fault},
    {},
};

// The longest count, both ways: the one check of a record's count, and of a
// line's text on the way back.
template <class fault_of>
static void check_count(std::size_t count, fault_of&& faulted)
{
    CHECK(count <= 32767 || faulted(), "len <= 32767");
}

void check_le16_line(std::size_t len, const line_place& line)
{
    check_count(len, [&] { return line_faulted({line, line.at, 32767, {}, 0, 0, nullptr}); });
}

bool read_le16(input_stream& in, record_text& record)
{
    for (;;) {
        unsigned char spare_word[2];
        std::int64_t at = read_offset(in);
        const unsigned char* word = take_word(in, spare_word);
        if (!word)
            return false;
        std::size_t count = le16_count(word);
        if (count == 0xFFFF) {
            // Records start at even offsets, so the word lies in one block; a
            // file that ends in the rest skipped ends there.
            auto rest = static_cast<std::size_t>((le16_block - (at + 2) % le16_block) % le16_block);
            std::size_t skipped;
            take_bytes(in, rest, reinterpret_cast<unsigned char*>(in.input_line), &skipped);
            continue;
        }
        check_count(count, [&] { return record_faulted({at, 2, 2, count, "count"}); });
        record.text = reinterpret_cast<const char*>(take_checked(in, padded(count), "count", at));
        record.text_len = count;
        return true;
    }
}

}  // namespace recflat
