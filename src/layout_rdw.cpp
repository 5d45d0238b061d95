// rdw: each record a 4-byte descriptor (its length, big-endian, counting the
// descriptor; then two zero bytes) and its text, with no padding. vb: blocks,
// each a 4-byte block descriptor (its length, counting the descriptor, then
// two zero bytes; or, with the first byte's high bit set, a 31-bit length in
// all four) and rdw records that fill the block exactly.
#include "check.h"
#include "layout.h"

// rdw's checks, and vb's too.
const check_words rdw_check_words[] = {
    {"len >= 4", "", about::record_file,
     ": the record descriptor at byte {at} gives the length {found}, less than its own 4 bytes",
     cause::none, wording::fault},
    {"spare == 0", "", about::record_file, ": the {what} at byte {at} holds {found} in its bytes 2-3, where 0 belongs",
     cause::none, wording::fault},
    {"block >= 4", "", about::record_file,
     ": the block descriptor at byte {at} gives the length {found}, less than its own 4 bytes",
     cause::none, wording::fault},
    {"len <= block", "", about::record_file,
     ": the record descriptor at byte {at} asks for {asked} bytes, and its block has {left} left",
     cause::none, wording::fault},
    {},
};

// The way back's, rdw's and vb's.
const check_words rdw_line_words[] = {
    {"len <= 65531", "line {line} of ", about::record_file,
     ", from byte {at}, is longer than {longest} bytes, the most an rdw record holds", cause::none,
     wording::line_fault},
    {"len + 8 <= block", "line {line} of ", about::record_file,
     ", from byte {at}, is longer than {longest} bytes, the most a record holds in a block of --block's size",
     cause::none, wording::line_fault},
    {},
};

void check_rdw_line(std::size_t len, const line_place& line)
{
    CHECK(len <= 65531 || line_faulted({line, line.at, 65531, {}, 0, 0, nullptr}), "len <= 65531");
}

// A record of the line, and the block's descriptor, fit in an empty block.
void check_vb_line(std::size_t len, const line_place& line, std::size_t block)
{
    CHECK(len + 8 <= block || line_faulted({line, line.at, block - 8, {}, 0, 0, nullptr}), "len + 8 <= block");
}

void check_spare(const unsigned char* descriptor, std::int64_t at, const char* what)
{
    std::size_t reserved = big_endian_16(descriptor + 2);
    CHECK(reserved == 0 || record_faulted({at, 4, 4, reserved, what}), "spare == 0");
}

// The length of the record whose descriptor is at at, checked.
static std::size_t record_length(const unsigned char* descriptor, std::int64_t at)
{
    check_spare(descriptor, at, "record descriptor");
    std::size_t len = big_endian_16(descriptor);
    CHECK(len >= 4 || record_faulted({at, 4, 4, len, "record descriptor"}), "len >= 4");
    return len;
}

static void read_text(input_stream& in, record_text& record, std::size_t len, std::int64_t at)
{
    record.text = reinterpret_cast<const char*>(take_checked(in, len - 4, "record descriptor", at));
    record.text_len = len - 4;
}

bool read_rdw(input_stream& in, record_text& record)
{
    if (data_ends(in))
        return false;
    std::int64_t at = read_offset(in);
    std::size_t len = record_length(take_checked(in, 4, "record descriptor", at), at);
    read_text(in, record, len, at);
    return true;
}

// Whether size bytes at at fit in what is left of the block.
static void check_in_block(std::uint64_t block_left, std::int64_t at, std::size_t size)
{
    auto left = static_cast<std::size_t>(block_left);
    CHECK(size <= left || record_faulted({at, size, left, size, "record descriptor"}), "len <= block");
}

bool read_vb(input_stream& in, record_text& record, std::uint64_t& block_left)
{
    while (block_left == 0) {
        if (data_ends(in))
            return false;
        std::int64_t at = read_offset(in);
        const unsigned char* descriptor = take_checked(in, 4, "block descriptor", at);
        std::uint64_t len;
        if (descriptor[0] & 0x80) {
            len = std::uint64_t{descriptor[0] & 0x7Fu} << 24 | std::uint64_t{descriptor[1]} << 16 |
                  big_endian_16(descriptor + 2);
        } else {
            check_spare(descriptor, at, "block descriptor");
            len = big_endian_16(descriptor);
        }
        CHECK(len >= 4 || record_faulted({at, 4, 4, len, "block descriptor"}), "block >= 4");
        block_left = len - 4;
    }
    // Inside a block, the end of the file cuts it short.
    std::int64_t at = read_offset(in);
    check_in_block(block_left, at, 4);
    std::size_t len = record_length(take_checked(in, 4, "record descriptor", at), at);
    check_in_block(block_left, at, len);
    block_left -= len;
    read_text(in, record, len, at);
    return true;
}
