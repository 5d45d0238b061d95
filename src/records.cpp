#include "records.h"

#include "check.h"

namespace recflat {

// The faults of the last failed check on this thread, which is the one a
// conversion checks its records on: each run's own.
static thread_local record_fault fault;

record_fault last_record_fault()
{
    return fault;
}

bool record_faulted(const record_fault& checked)
{
    fault = checked;
    return false;
}

static thread_local line_fault faulty_line;

line_fault last_line_fault()
{
    return faulty_line;
}

bool line_faulted(const line_fault& checked)
{
    faulty_line = checked;
    return false;
}

// The end of what could be read is the end of the data unless a read failed.
static void check_no_read_failed(input_stream& in)
{
    CHECK(!read_failed(in), "!ferror(in)");
}

bool data_ends(input_stream& in)
{
    if (more_to_read(in))
        return false;
    check_no_read_failed(in);
    return true;
}

const unsigned char* take_word(input_stream& in, unsigned char (&spare)[2])
{
    std::size_t taken;
    const unsigned char* word = take_bytes(in, 2, spare, &taken);
    if (taken == 2)
        return word;
    check_no_read_failed(in);
    return nullptr;
}

// That a record's bytes were there: taken of the size asked for, after
// before bytes of its text that were.
static void check_taken(std::uint64_t taken, std::uint64_t size, std::uint64_t before, const char* what,
                        std::int64_t at)
{
    CHECK(taken == size || record_faulted({at, before + size, before + taken, 0, what}), "result == len");
}

const unsigned char* take_checked(input_stream& in, std::size_t size, const char* what, std::int64_t at)
{
    std::size_t taken;
    const unsigned char* bytes = take_bytes(in, size, reinterpret_cast<unsigned char*>(in.input_line), &taken);
    check_taken(taken, size, 0, what, at);
    return bytes;
}

void take_piece(input_stream& in, record_text& piece, std::uint64_t& left, std::uint64_t asked, const char* what,
                std::int64_t at)
{
    // A read that fails inside the record fails as take_checked's does.
    if (!more_to_read(in))
        check_taken(0, left, asked - left, what, at);
    std::uint64_t size = static_cast<std::uint64_t>(in.end - in.next);
    size = size < left ? size : left;
    size = size < input_line_size ? size : input_line_size;
    piece.text = reinterpret_cast<const char*>(in.next);
    piece.text_len = static_cast<std::size_t>(size);
    in.next += size;
    left -= size;
    piece.line_goes_on = left > 0;
}

static thread_local byte_fault undefined_byte;

byte_fault last_byte_fault()
{
    return undefined_byte;
}

void check_defined(const record_text& record, std::size_t size, std::int64_t number, std::int64_t record_at,
                   std::size_t header, const code_page& page)
{
    const auto* text = reinterpret_cast<const unsigned char*>(record.text);
    std::size_t at = 0;
    while (at < size && page.utf8[text[at]][3] != 0)
        ++at;
    if (at < size)
        undefined_byte = {number, record_at, record_at + static_cast<std::int64_t>(header + at), text[at], page.name};
    CHECK(at == size, "byte_defined");
}

}  // namespace recflat
