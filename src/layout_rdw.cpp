// rdw: each record a 4-byte descriptor (its length, big-endian, counting the
// descriptor; then two zero bytes) and its text, with no padding. vb: blocks,
// each a 4-byte block descriptor (its length, counting the descriptor, then
// two zero bytes; or, with the first byte's high bit set, a 31-bit length in
// all four) and rdw records that fill the block exactly. vbs: vb's blocks,
// whose records may be segments of one spanned record, which its segments'
// texts make one line of.
#include <cstdio>

#include "check.h"
#include "layout.h"

namespace recflat {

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

// The length of the record whose descriptor is at at, its bytes 2-3 checked
// apart.
static std::size_t record_length_of(const unsigned char* descriptor, std::int64_t at)
{
    std::size_t len = big_endian_16(descriptor);
    CHECK(len >= 4 || record_faulted({at, 4, 4, len, "record descriptor"}), "len >= 4");
    return len;
}

// The length of the record whose descriptor is at at, checked.
static std::size_t record_length(const unsigned char* descriptor, std::int64_t at)
{
    check_spare(descriptor, at, "record descriptor");
    return record_length_of(descriptor, at);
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

// Past any block descriptors to a record's, which is taken with its offset
// at: false at the end of the data, between blocks.
static const unsigned char* take_record_descriptor(input_stream& in, std::uint64_t& block_left, std::int64_t& at)
{
    while (block_left == 0) {
        if (data_ends(in))
            return nullptr;
        at = read_offset(in);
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
    at = read_offset(in);
    check_in_block(block_left, at, 4);
    return take_checked(in, 4, "record descriptor", at);
}

// The record of the descriptor at at, in its block.
static void read_in_block(input_stream& in, record_text& record, std::uint64_t& block_left, std::size_t len,
                          std::int64_t at)
{
    check_in_block(block_left, at, len);
    block_left -= len;
    read_text(in, record, len, at);
}

bool read_vb(input_stream& in, record_text& record, std::uint64_t& block_left)
{
    std::int64_t at;
    const unsigned char* descriptor = take_record_descriptor(in, block_left, at);
    if (!descriptor)
        return false;
    read_in_block(in, record, block_left, record_length(descriptor, at), at);
    return true;
}

// vbs's segment codes, in a record descriptor's third byte.
enum segment_code { whole = 0, first = 1, last = 2, middle = 3 };

const check_words vbs_check_words[] = {
    {"code <= 3 && spare == 0", "", about::record_file,
     ": the record descriptor at byte {at} holds {what} in its bytes 2-3, where a segment code from 0 to 3 and a zero "
     "belong",
     cause::none, wording::fault},
    {"segment_in_order", "", about::record_file, ": the record descriptor at byte {at} holds {what}", cause::none,
     wording::fault},
    {},
};

// What a report says of a segment out of order, or of the bytes 2-3 found:
// words of their own for each fault, kept until the report reads them, on
// the thread that checks the records.
static thread_local char fault_words[96];

static const char* segment_words(segment_code code, bool ends, std::int64_t first_at)
{
    if (ends)
        return "a first segment, and the file ends before its last";
    if (code == last || code == middle)
        return code == last ? "a last segment, with no first before it" : "a middle segment, with no first before it";
    std::snprintf(fault_words, sizeof fault_words, "%s, where the spanned record from byte %lld goes on",
                  code == whole ? "a whole record" : "a first segment", static_cast<long long>(first_at));
    return fault_words;
}

static const char* spare_words(const unsigned char* descriptor)
{
    std::snprintf(fault_words, sizeof fault_words, "%02X %02X", descriptor[2], descriptor[3]);
    return fault_words;
}

// That a segment comes where its code says, or that the data ends where no
// spanned record goes on: at is its descriptor's, or the first segment's.
static void check_in_order(bool in_order, segment_code code, bool ends, std::int64_t at, std::int64_t first_at)
{
    CHECK(in_order || record_faulted({at, 4, 4, 0, segment_words(code, ends, first_at)}), "segment_in_order");
}

bool read_vbs(input_stream& in, record_text& record, std::uint64_t& block_left, spanned_record& spanned)
{
    std::int64_t at;
    const unsigned char* descriptor = take_record_descriptor(in, block_left, at);
    if (!descriptor) {
        check_in_order(!spanned.goes_on, first, true, spanned.first_at, 0);
        return false;
    }
    bool known = descriptor[2] <= middle && descriptor[3] == 0;
    CHECK(known || record_faulted({at, 4, 4, 0, spare_words(descriptor)}), "code <= 3 && spare == 0");
    auto code = static_cast<segment_code>(descriptor[2]);
    check_in_order((code == last || code == middle) == spanned.goes_on, code, false, at, spanned.first_at);
    if (code == first)
        spanned.first_at = at;
    spanned.goes_on = code == first || code == middle;
    read_in_block(in, record, block_left, record_length_of(descriptor, at), at);
    record.line_goes_on = spanned.goes_on;
    return true;
}

}  // namespace recflat
