// Runs the reader and the writer over any bytes and holds every result to a
// plain model of the format and of a stream that writes each 4,096-byte block
// as it fills; and the way back, the lines of a text into records, to a plain
// model of the records, and those records read back into the lines.
//
// The first byte says how the input file is read (bits 0-2: a pattern of short
// reads; bit 3: the read at the end fails; bits 4-6: its layout, be16 for 0,
// with the third byte's bit 0 above them; bit 7: a code page); the second
// which way and how much room the output file has (bit 7: the way back, the
// rest a text file of lines into records; bits 0-6: 127 for no limit, else
// that many kilobytes). On the way back, the third byte's bit 1 turns the
// first two layouts into lines. The rest is the input file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "build_loop.h"
#include "convert.h"
#include "encodings.h"
#include "failed_check.h"
#include "layout.h"
#include "memory_files.h"
#include "record_files.h"
#include "records.h"
#include "text_lines.h"

using namespace recflat;

namespace {

struct model {
    std::vector<std::string> records;  // the texts read, pad bytes left out
    std::string failed_check;          // empty when the run succeeds
    std::string file;                  // what the text file holds at the end
    // The pieces of a line written before its record failed: a long record
    // cut short, or a spanned record's segments.
    std::string pieces;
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

// GnuCOBOL's: a length of the text alone, of header bytes (rdw-data's with
// two zero bytes more), big-endian but for le32. A record longer than the
// gather buffer is read in pieces, which reach the text before its cut.
void length_of_data_records(model& m, const std::string& bytes, bool read_error, std::size_t header,
                            bool spare, bool little_endian)
{
    for (std::size_t at = 0;;) {
        if (at == bytes.size()) {
            if (read_error)
                m.failed_check = "!ferror(in)";
            return;
        }
        if (bytes.size() - at < header) {
            m.failed_check = "result == len";
            return;
        }
        std::size_t length_bytes = spare || header == 2 ? 2 : 4;
        std::uint64_t len = 0;
        for (std::size_t i = 0; i < length_bytes; ++i)
            len = len << 8 | (unsigned char) bytes[little_endian ? at + length_bytes - 1 - i : at + i];
        if (spare && big_endian_16(bytes, at + 2) != 0) {
            m.failed_check = "spare == 0";
            return;
        }
        if (len > 2147483647u) {
            m.failed_check = "len <= 2147483647";
            return;
        }
        at += header;
        if (bytes.size() - at < len) {
            if (len > 65536)
                m.pieces = bytes.substr(at);
            m.failed_check = "result == len";
            return;
        }
        m.records.push_back(bytes.substr(at, len));
        at += len;
    }
}

// rdw, and with blocks, vb; with segments, vbs.
void rdw_records(model& m, const std::string& bytes, bool read_error, bool blocks, bool segments = false)
{
    std::size_t at = 0, block_left = 0;
    std::string spanned;
    bool goes_on = false;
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
    auto segment = [&] {
        if (bytes.size() - at < 4)
            return fail("result == len");
        unsigned code = (unsigned char) bytes[at + 2];
        if (code > 3 || bytes[at + 3] != 0)
            return fail("code <= 3 && spare == 0");
        if ((code >= 2) != goes_on)
            return fail("segment_in_order");
        return true;
    };
    auto end = [&] {
        if (read_error)
            m.failed_check = "!ferror(in)";
        else if (goes_on)
            m.failed_check = "segment_in_order";
    };
    for (;;) {
        // What fails from here has the spanned record's segments so far in
        // the text.
        m.pieces = spanned;
        while (blocks && block_left == 0) {
            if (at == bytes.size())
                return end();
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
        if (!(segments ? segment() : descriptor("spare == 0")))
            return;
        unsigned code = segments ? (unsigned char) bytes[at + 2] : 0;
        std::size_t len = big_endian_16(bytes, at);
        if (len < 4)
            return (void) fail("len >= 4");
        if (blocks && len > block_left)
            return (void) fail("len <= block");
        if (bytes.size() - at - 4 < len - 4)
            return (void) fail("result == len");
        spanned += bytes.substr(at + 4, len - 4);
        goes_on = code == 1 || code == 3;
        if (!goes_on) {
            m.records.push_back(spanned);
            spanned.clear();
        }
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

// lines: each record up to the newline, less a CR just before it; a last
// line without one keeps every byte. Where the read at the end fails, that
// last line's bytes were taken as pieces, all but a CR at their end, which
// waits for the byte after it.
void lines_records(model& m, const std::string& bytes, bool read_error, unsigned char newline)
{
    std::size_t from = 0;
    for (std::size_t end; (end = bytes.find(char(newline), from)) != std::string::npos; from = end + 1) {
        m.records.push_back(bytes.substr(from, end - from));
        if (!m.records.back().empty() && m.records.back().back() == '\r')
            m.records.back().pop_back();
    }
    if (read_error) {
        m.failed_check = "!ferror(in)";
        m.pieces = bytes.substr(from);
        if (!m.pieces.empty() && m.pieces.back() == '\r')
            m.pieces.pop_back();
    } else if (from < bytes.size()) {
        m.records.push_back(bytes.substr(from));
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
    case layout_kind::rdw_data:
        length_of_data_records(m, bytes, read_error, 4, true, false);
        break;
    case layout_kind::be16_unpadded:
        length_of_data_records(m, bytes, read_error, 2, false, false);
        break;
    case layout_kind::be32:
    case layout_kind::le32:
        length_of_data_records(m, bytes, read_error, 4, false, layout.kind == layout_kind::le32);
        break;
    case layout_kind::vbs:
        rdw_records(m, bytes, read_error, true, true);
        break;
    case layout_kind::lines:
        lines_records(m, bytes, read_error, layout.newline);
        break;
    }
    if (m.failed_check.empty())
        m.pieces.clear();

    // Decoding comes after the NUL rule and before a fixed record's spaces go.
    for (std::string& record : m.records) {
        if (page)
            record = decoded(record, *page);
        if (layout.kind == layout_kind::fixed)
            record.erase(record.find_last_not_of(' ') + 1);
    }
    if (page)
        m.pieces = decoded(m.pieces, *page);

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
        // The pieces fill blocks as lines do; a block they can't write fails
        // first.
        text += m.pieces;
        while (text.size() / 4096 > blocks) {
            whole_blocks += expand(text.substr(blocks * 4096, 4096));
            ++blocks;
        }
        if (whole_blocks.size() > room) {
            m.failed_check = "result >= 0";
            m.file = whole_blocks.substr(0, room);
            return m;
        }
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

// The way back's model. The lines of a text: the bytes up to each LF, less a
// CR just before it, and a last line without one, which keeps every byte.
// Where the read at the end fails, the last line without its LF is not one:
// the read's check fails in it.
std::vector<std::string> text_lines_of(const std::string& text, bool read_error)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1) {
        lines.push_back(text.substr(from, lf - from));
        if (!lines.back().empty() && lines.back().back() == '\r')
            lines.back().pop_back();
    }
    if (from < text.size() && !read_error)
        lines.push_back(text.substr(from));
    return lines;
}

// The bytes of one character of UTF-8 at text[at], by the standard's table of
// well-formed sequences, or 0 where they are none.
std::size_t utf8_size(const std::string& text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return at + i < text.size() ? (unsigned char) text[at + i] : 0u; };
    unsigned lead = byte(0);
    unsigned low = 0x80, high = 0xBF;
    std::size_t size;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        size = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        size = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4)
        size = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else
        return 0;
    for (std::size_t i = 1; i < size; ++i, low = 0x80, high = 0xBF)
        if (byte(i) < low || byte(i) > high)
            return 0;
    return size;
}

struct back_model {
    std::vector<std::string> lines;  // the lines whose records the file holds
    std::string failed_check;
    std::string file;
};

back_model run_back_model(const std::string& text, bool read_error, std::size_t room,
                          const record_layout& layout, const code_page* page)
{
    // The byte of each of the page's characters, by its UTF-8 in the page's table.
    std::map<std::string, char> byte_of;
    for (int byte = 0; page && byte < 256; ++byte)
        byte_of[std::string(reinterpret_cast<const char*>(page->utf8[byte]), page->utf8[byte][3])] = char(byte);
    const bool held = layout.kind == layout_kind::be32 || layout.kind == layout_kind::le32 ||
                      layout.kind == layout_kind::vbs || layout.kind == layout_kind::lines;
    const bool sixteen = layout.kind == layout_kind::rdw_data || layout.kind == layout_kind::be16_unpadded;
    const std::size_t longest = layout.kind == layout_kind::be16    ? 65534
                                : layout.kind == layout_kind::le16  ? 32767
                                : layout.kind == layout_kind::rdw   ? 65531
                                : layout.kind == layout_kind::vb    ? layout.block - 8
                                : sixteen                           ? 65535
                                : held                              ? 4194304
                                                                    : layout.record_size;
    const char* too_long = layout.kind == layout_kind::be16    ? "len <= 65534"
                           : layout.kind == layout_kind::le16  ? "len <= 32767"
                           : layout.kind == layout_kind::rdw   ? "len <= 65531"
                           : layout.kind == layout_kind::vb    ? "len + 8 <= block"
                           : sixteen                           ? "len <= 65535"
                           : held                              ? "len <= 4194304"
                                                               : "len <= record_size";
    back_model m;
    std::vector<std::string> texts;  // each line's record text
    for (const std::string& line : text_lines_of(text, read_error)) {
        // Encoded up to one character past the longest text of any record,
        // the first thing wrong in it, from its start, failing it.
        std::string encoded;
        for (std::size_t at = 0; at < line.size() && encoded.size() <= std::max<std::size_t>(longest, 65535);) {
            if (layout.kind == layout_kind::be16 && line[at] == '\0') {
                m.failed_check = "memchr(line, 0, len) == NULL";
                break;
            }
            std::size_t size = page ? utf8_size(line, at) : 1;
            if (size == 0) {
                m.failed_check = "utf8_valid";
                break;
            }
            std::string character = line.substr(at, size);
            if (page && byte_of.count(character) == 0) {
                m.failed_check = "in_code_page";
                break;
            }
            encoded += page ? std::string(1, byte_of[character]) : character;
            at += size;
        }
        if (m.failed_check.empty() && encoded.size() > longest)
            m.failed_check = too_long;
        // A lines record ends at its first newline, and a CR at its end would
        // go as the CR before it.
        if (m.failed_check.empty() && layout.kind == layout_kind::lines) {
            if (encoded.find(char(layout.newline)) != std::string::npos)
                m.failed_check = "memchr(record, newline, len) == NULL";
            else if (!encoded.empty() && encoded.back() == '\r')
                m.failed_check = "record[len - 1] != 0x0D";
        }
        if (!m.failed_check.empty())
            break;
        m.lines.push_back(line);
        texts.push_back(encoded);
    }
    if (m.failed_check.empty() && read_error)
        m.failed_check = "!ferror(in)";

    // The records, and where each whole unit of them ends (a record, or vb's
    // block) with the lines before that end.
    std::string& file = m.file;
    std::vector<std::pair<std::size_t, std::size_t>> ends;
    std::size_t block_start = 0;
    char space = page && std::strcmp(page->name, "ISO-8859-1") != 0 ? '\x40' : ' ';
    for (std::size_t line = 0; line < texts.size(); ++line) {
        const std::string& text = texts[line];
        std::string record;
        std::size_t len = text.size();
        switch (layout.kind) {
        case layout_kind::be16:
            record = big_endian(std::max<std::size_t>(len, 1), 2) + (len ? text : std::string(1, '\0'));
            record += std::string(record.size() % 2, '\0');
            break;
        case layout_kind::le16:
            record = std::string{char(len & 0xFF), char(len >> 8)} + text + std::string(len % 2, '\0');
            break;
        case layout_kind::rdw:
        case layout_kind::vb:
        case layout_kind::vbs:
            record = big_endian(len + 4, 2) + std::string(2, '\0') + text;
            break;
        case layout_kind::fixed:
            record = text + std::string(layout.record_size - len, space);
            break;
        case layout_kind::rdw_data:
            record = big_endian(len, 2) + std::string(2, '\0') + text;
            break;
        case layout_kind::be16_unpadded:
            record = big_endian(len, 2) + text;
            break;
        case layout_kind::be32:
            record = big_endian(len, 4) + text;
            break;
        case layout_kind::le32: {
            std::string header = big_endian(len, 4);
            record = std::string(header.rbegin(), header.rend()) + text;
            break;
        }
        case layout_kind::lines:
            record = text + char(layout.newline);
            break;
        }
        if (layout.kind == layout_kind::vbs && 8 + len > layout.block) {
            // A spanned record, with the open block its first segment joins
            // where a descriptor and a byte fit there, is one unit; its last
            // block is closed.
            bool joins = !file.empty() && block_start < file.size() && layout.block - (file.size() - block_start) >= 5;
            if (!joins) {
                if (block_start < file.size())
                    ends.emplace_back(file.size(), line);
                block_start = file.size();
                file += big_endian(4, 2) + std::string(2, '\0');
            }
            for (std::size_t at = 0, part; at < len; at += part) {
                if (at > 0) {
                    block_start = file.size();
                    file += big_endian(4, 2) + std::string(2, '\0');
                }
                part = std::min(layout.block - (file.size() - block_start) - 4, len - at);
                file += segment(text.substr(at, part), at == 0 ? 1 : at + part == len ? 2 : 3);
                file.replace(block_start, 2, big_endian(file.size() - block_start, 2));
            }
            ends.emplace_back(file.size(), line + 1);
            block_start = file.size();
        } else if (layout.kind == layout_kind::vb || layout.kind == layout_kind::vbs) {
            // Into the open block where it fits, else into a new one.
            if (block_start == file.size() || file.size() - block_start + record.size() > layout.block) {
                if (block_start < file.size())
                    ends.emplace_back(file.size(), line);
                block_start = file.size();
                file += std::string(4, '\0');
            }
            file += record;
            file.replace(block_start, 2, big_endian(file.size() - block_start, 2));
        } else {
            file += record;
            ends.emplace_back(file.size(), line + 1);
        }
    }
    // The open block is whole only once the text has ended, and goes with the
    // close; every other unit is ready as it is written.
    std::size_t ready = ends.empty() ? 0 : ends.back().first;
    if ((layout.kind == layout_kind::vb || layout.kind == layout_kind::vbs) && block_start < file.size())
        ends.emplace_back(file.size(), texts.size());
    if (file.size() > room) {
        // Cut back to the last whole unit that fits.
        bool seen_before_close = !m.failed_check.empty() || ready > room;
        m.failed_check = seen_before_close ? "result >= 0" : "fclose(out) == 0";
        std::size_t whole = 0, lines = 0;
        for (auto [end, lines_before] : ends)
            if (end <= room)
                whole = end, lines = lines_before;
        file.resize(whole);
        m.lines.resize(lines);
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
output_stream records_out;
build_room room;

// The way back over the text in files.input, and the records it leaves read
// back the way there.
// Converts the record file in_name into the text file out_name as the program
// runs, and leaves the text file as the program does when a check fails:
// the failed check's text, or none.
std::string convert_records(const char* in_name, const char* out_name, std::int64_t& lines,
                            const record_layout& layout, const code_page* page)
{
    open_input(in, in_name);
    create_text(out, out_name);
    // As the program does before it waits for more of the record file.
    in.before_waiting = [](void*) { write_ready(out.stream); };
    try {
        convert(in, out, lines, layout, page);
        write_ready(out.stream);
        if (close_output(out.stream) != 0)
            return "fclose(out) == 0";
    } catch (const failed_check& check) {
        try {
            write_ready(out.stream);
        } catch (const failed_check& write_check) {
            return write_check.text;
        }
        return check.text;
    }
    return "";
}

void run_back(const record_layout& layout, const code_page* page)
{
    back_model expected = run_back_model(files.input, files.read_error, files.room, layout, page);
    std::int64_t lines = 0;
    std::string failed;
    open_input(in, "in.txt");
    create_output(records_out, "out.rec");
    in.before_waiting = [](void*) { write_ready(records_out); };
    try {
        convert_to_records(room, in, records_out, lines, layout, page);
        write_ready(records_out);
        if (close_output(records_out) != 0)
            failed = "fclose(out) == 0";
    } catch (const failed_check& check) {
        // As the report leaves the record file: every record stored is whole.
        failed = check.text;
        ready_if_whole(records_out);
        try {
            write_ready(records_out);
        } catch (const failed_check& check) {
            failed = check.text;
        }
    }
    require(failed == expected.failed_check, "the failed check of the way back");
    require(!failed.empty() || lines == static_cast<std::int64_t>(expected.lines.size()),
            "the line count of the way back");
    require(files.output == expected.file, "the record file");
    if (records_out.open)
        close_output(records_out);
    close_input(in);

    // The records read back: the lines, each ending CR LF, fixed's without
    // their trailing spaces.
    std::string text;
    for (std::string line : expected.lines) {
        if (layout.kind == layout_kind::fixed)
            line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\r\n";
    }
    files.input = files.output;
    files.read_sizes = 0;
    files.read_error = false;
    files.room = std::numeric_limits<std::size_t>::max();
    lines = 0;
    failed = convert_records("out.rec", "back.txt", lines, layout, page);
    require(failed.empty(), "the records read back without a failed check");
    require(lines == static_cast<std::int64_t>(expected.lines.size()), "the lines read back");
    require(files.output == text, "the text read back");
    if (out.stream.open)
        close_output(out.stream);
    close_input(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    files.read_sizes = data[0] & 7;
    files.read_error = data[0] & 8;
    files.room = (data[1] & 0x7F) == 127 ? std::numeric_limits<std::size_t>::max() : (data[1] & 0x7Fu) * 1024u;
    files.input.assign(reinterpret_cast<const char*>(data) + 3, size - 3);
    // Bits 4-6 of the first byte and bit 0 of the third: the layout; bit 7 of
    // the first, a code page: EBCDIC, whose letters decode into a byte each,
    // or ISO-8859-1, whose upper half decodes into two.
    const record_layout layouts[] = {{layout_kind::be16, 0},     {layout_kind::le16, 0},
                                     {layout_kind::rdw, 0},      {layout_kind::vb, 0},
                                     {layout_kind::fixed, 1},    {layout_kind::fixed, 3},
                                     {layout_kind::fixed, 80},   {layout_kind::fixed, 513},
                                     {layout_kind::rdw_data, 0}, {layout_kind::be16_unpadded, 0},
                                     {layout_kind::be32, 0},     {layout_kind::le32, 0},
                                     {layout_kind::vbs, 0},      {layout_kind::be32, 0},
                                     {layout_kind::lines, 0},    {layout_kind::lines, 0}};
    std::size_t chosen = (data[0] >> 4 & 7) | (data[2] & 1) << 3;
    record_layout layout = layouts[chosen];
    const code_page* page = nullptr;
    if (data[0] & 0x80)
        encoding_named(chosen % 2 ? "ISO-8859-1" : "IBM037", page);
    layout.newline = newline_of(page);
    // The way back packs vb's blocks of any size from 8: the default, a small
    // one, and one that holds a single byte's record (fixed:1 is left to the
    // way there). Its slots are full: lines takes be16's and le16's under a
    // bit of its own, in both pages as they choose them.
    if (data[1] & 0x80) {
        const record_layout layouts_back[] = {
            {layout_kind::be16, 0},     {layout_kind::le16, 0},          {layout_kind::rdw, 0},
            {layout_kind::vb, 0},       {layout_kind::vb, 0, 9},         {layout_kind::fixed, 3},
            {layout_kind::fixed, 80},   {layout_kind::vb, 0, 100},       {layout_kind::rdw_data, 0},
            {layout_kind::be16_unpadded, 0}, {layout_kind::be32, 0},     {layout_kind::le32, 0},
            {layout_kind::vbs, 0},      {layout_kind::vbs, 0, 9},        {layout_kind::vbs, 0, 20},
            {layout_kind::vbs, 0, 100},      {layout_kind::lines, 0},    {layout_kind::lines, 0}};
        record_layout back = layouts_back[data[2] & 2 && chosen < 2 ? 16 + chosen : chosen];
        back.newline = newline_of(page);
        run_back(back, page);
        return 0;
    }
    model expected = run_model(files.input, files.read_error, files.room, layout, page);

    std::int64_t lines = 0;
    std::string failed = convert_records("in.rec", "out.txt", lines, layout, page);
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
