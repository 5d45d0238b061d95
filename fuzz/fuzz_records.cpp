// Runs the reader and the writer over any bytes and holds every result to a
// plain model of the format and of a stream that writes each 4,096-byte block
// as it fills.
//
// The first byte says how the record file is read (bits 0-2: a pattern of short
// reads; bit 3: the read at the end fails; bits 4-7: its layout, be16 for 0,
// and from 8 on a layout with a code page); the second how much room the text
// file has (255: no limit; else that many kilobytes). The rest is the record
// file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert.h"
#include "encodings.h"
#include "failed_check.h"
#include "layout.h"
#include "memory_files.h"
#include "record_files.h"
#include "records.h"
#include "text_lines.h"

namespace {

struct model {
    std::vector<std::string> records;  // the texts read, pad bytes left out
    std::string failed_check;          // empty when the run succeeds
    std::string file;                  // what the text file holds at the end
};

std::size_t big_endian_16(const std::string& bytes, std::size_t at)
{
    return (unsigned char) bytes[at] * 256u + (unsigned char) bytes[at + 1];
}

// be16: the records, or the check that fails among them.
void be16_records(model& m, const std::string& bytes, bool read_error)
{
    std::size_t at = 0;
    for (;;) {
        if (bytes.size() - at < 2) {
            if (read_error)
                m.failed_check = "!ferror(in)";
            return;
        }
        std::size_t text_len = big_endian_16(bytes, at);
        std::size_t len = text_len + text_len % 2;
        at += 2;
        if (len == 0)
            return;
        if (len >= 65535) {
            m.failed_check = "len < (int) sizeof(input_line)-1";
            return;
        }
        if (bytes.size() - at < len) {
            m.failed_check = "result == len";
            return;
        }
        // A line ends at its first NUL.
        std::string text = bytes.substr(at, text_len);
        m.records.push_back(text.substr(0, text.find('\0')));
        at += len;
    }
}

void le16_records(model& m, const std::string& bytes, bool read_error)
{
    std::size_t at = 0;
    for (;;) {
        if (bytes.size() - at < 2) {
            if (read_error)
                m.failed_check = "!ferror(in)";
            return;
        }
        std::size_t count = (unsigned char) bytes[at] + (unsigned char) bytes[at + 1] * 256u;
        at += 2;
        if (count == 0xFFFF) {
            at = std::min(bytes.size(), (at + 511) / 512 * 512);
            continue;
        }
        if (count > 32767) {
            m.failed_check = "len <= 32767";
            return;
        }
        if (bytes.size() - at < count + count % 2) {
            m.failed_check = "result == len";
            return;
        }
        m.records.push_back(bytes.substr(at, count));
        at += count + count % 2;
    }
}

// rdw, and with blocks, vb.
void rdw_records(model& m, const std::string& bytes, bool read_error, bool blocks)
{
    std::size_t at = 0, block_left = 0;
    auto fail = [&](const char* check) {
        m.failed_check = check;
        return false;
    };
    auto descriptor = [&](const char* spare_check) {
        if (bytes.size() - at < 4)
            return fail("result == len");
        if (big_endian_16(bytes, at + 2) != 0)
            return fail(spare_check);
        return true;
    };
    for (;;) {
        while (blocks && block_left == 0) {
            if (at == bytes.size()) {
                if (read_error)
                    m.failed_check = "!ferror(in)";
                return;
            }
            std::size_t len;
            if (bytes.size() - at < 4)
                return (void) fail("result == len");
            if ((unsigned char) bytes[at] & 0x80) {
                len = ((unsigned char) bytes[at] & 0x7Fu) << 24 | (unsigned char) bytes[at + 1] << 16 |
                      big_endian_16(bytes, at + 2);
            } else {
                if (!descriptor("spare == 0"))
                    return;
                len = big_endian_16(bytes, at);
            }
            if (len < 4)
                return (void) fail("block >= 4");
            block_left = len - 4;
            at += 4;
        }
        if (!blocks && at == bytes.size()) {
            if (read_error)
                m.failed_check = "!ferror(in)";
            return;
        }
        if (blocks && block_left < 4)
            return (void) fail("len <= block");
        if (!descriptor("spare == 0"))
            return;
        std::size_t len = big_endian_16(bytes, at);
        if (len < 4)
            return (void) fail("len >= 4");
        if (blocks && len > block_left)
            return (void) fail("len <= block");
        if (bytes.size() - at - 4 < len - 4)
            return (void) fail("result == len");
        m.records.push_back(bytes.substr(at + 4, len - 4));
        at += len;
        block_left -= blocks ? len : 0;
    }
}

void fixed_records(model& m, const std::string& bytes, bool read_error, std::size_t size)
{
    for (std::size_t at = 0;; at += size) {
        if (at == bytes.size()) {
            if (read_error)
                m.failed_check = "!ferror(in)";
            return;
        }
        if (bytes.size() - at < size) {
            m.failed_check = "result == len";
            return;
        }
        m.records.push_back(bytes.substr(at, size));
    }
}

// A record's text decoded from a page, byte by byte with its table.
std::string decoded(const std::string& text, const code_page& page)
{
    std::string utf8;
    for (unsigned char byte : text)
        utf8.append(reinterpret_cast<const char*>(page.utf8[byte]), page.utf8[byte][3]);
    return utf8;
}

model run_model(const std::string& bytes, bool read_error, std::size_t room, const record_layout& layout,
                const code_page* page)
{
    model m;
    switch (layout.kind) {
    case layout_kind::be16:
        be16_records(m, bytes, read_error);
        break;
    case layout_kind::le16:
        le16_records(m, bytes, read_error);
        break;
    case layout_kind::rdw:
    case layout_kind::vb:
        rdw_records(m, bytes, read_error, layout.kind == layout_kind::vb);
        break;
    case layout_kind::fixed:
        fixed_records(m, bytes, read_error, layout.record_size);
        break;
    }

    // Decoding comes after the NUL rule and before a fixed record's spaces go.
    for (std::string& record : m.records) {
        if (page)
            record = decoded(record, *page);
        if (layout.kind == layout_kind::fixed)
            record.erase(record.find_last_not_of(' ') + 1);
    }

    // Each block goes to the file once it fills; the first that does not fit
    // fails its line, before any record after it is read.
    std::string text;          // the lines written, before the expansion
    std::string whole_blocks;  // the whole blocks of text, expanded
    std::size_t blocks = 0;
    for (const std::string& record : m.records) {
        text += record + "\n";
        while (text.size() / 4096 > blocks) {
            whole_blocks += expand(text.substr(blocks * 4096, 4096));
            ++blocks;
        }
        if (whole_blocks.size() > room) {
            m.failed_check = "result >= 0";
            m.file = whole_blocks.substr(0, room);
            return m;
        }
    }
    if (!m.failed_check.empty()) {
        m.file = whole_blocks;
        return m;
    }
    m.file = expand(text);
    if (m.file.size() > room) {
        m.failed_check = "fclose(out) == 0";
        m.file.resize(room);
    }
    return m;
}

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "model and program differ: %s\n", what);
        std::abort();
    }
}

input_stream in;
text_lines out;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    files.read_sizes = data[0] & 7;
    files.read_error = data[0] & 8;
    files.room = data[1] == 255 ? std::numeric_limits<std::size_t>::max() : data[1] * 1024u;
    files.input.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    // Bits 4-7 of the first byte: the layout, and from 8 on a code page: EBCDIC,
    // whose letters decode into a byte each, or ISO-8859-1, whose upper half
    // decodes into two.
    const record_layout layouts[] = {{layout_kind::be16, 0},  {layout_kind::le16, 0},    {layout_kind::rdw, 0},
                                     {layout_kind::vb, 0},    {layout_kind::fixed, 1},   {layout_kind::fixed, 3},
                                     {layout_kind::fixed, 80}, {layout_kind::fixed, 513}};
    std::size_t chosen = data[0] >> 4;
    record_layout layout = layouts[chosen % 8];
    const code_page* page = nullptr;
    if (chosen >= 8)
        encoding_named(chosen % 2 ? "ISO-8859-1" : "IBM037", page);
    model expected = run_model(files.input, files.read_error, files.room, layout, page);

    // As the program runs, and as it leaves the text file when a check fails.
    std::int64_t lines = 0;
    std::string failed;
    open_input(in, "in.rec");
    create_text(out, "out.txt");
    // As the program does before it waits for more of the record file.
    in.before_waiting = [] { write_ready(out.stream); };
    try {
        convert(in, out, lines, layout, page);
        write_ready(out.stream);
        if (close_output(out.stream) != 0)
            failed = "fclose(out) == 0";
    } catch (const failed_check& check) {
        failed = check.text;
        try {
            write_ready(out.stream);
        } catch (const failed_check& check) {
            failed = check.text;
        }
    }
    require(failed == expected.failed_check, "the failed check");
    require(!failed.empty() || lines == static_cast<std::int64_t>(expected.records.size()), "the line count");
    require(files.output == expected.file, "the text file");
    // The streams' threads end with their close, as the program's do when it
    // exits.
    if (out.stream.open)
        close_output(out.stream);
    close_input(in);
    return 0;
}
