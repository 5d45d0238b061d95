// The layouts a record file's records may lie in, one row each: its name and
// parameter as --layout takes them, its header, and what the conversion's
// quick loop takes of it. A layout only finds where each record's text
// starts and ends, with its checks, in a small file of its own
// (layout_be16.cpp and the others); decoding, the lines and every guarantee
// are the one loop's that all of them share.
#ifndef RECFLAT_LAYOUT_H
#define RECFLAT_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "check_words.h"
#include "files.h"
#include "input_stream.h"
#include "kernels.h"
#include "records.h"

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(RECFLAT_SSE2_SCAN)
#include <emmintrin.h>
#endif

namespace recflat {

enum class layout_kind { be16, le16, rdw, vb, rdw_data, be16_unpadded, fixed, be32, le32, vbs, lines };

struct record_layout {
    layout_kind kind;
    std::size_t record_size;  // fixed: the bytes of every record
    std::size_t block = 32760;  // vb and vbs, the way back: the most bytes a block holds, its descriptor's too
    bool asa = false;  // each record's text starts with an ASA print control (RECFM=FBA, VBA)
    unsigned char newline = '\n';  // lines: the byte that ends each record, the encoding's (newline_of)
};

// The checked reads, one in each layout's file: the next record, with every
// check; false at the end of the data.
bool read_record(input_stream& in, record_text& record);  // be16
bool read_le16(input_stream& in, record_text& record);
bool read_rdw(input_stream& in, record_text& record);
// vb's records lie in blocks: block_left is what is left of the current one,
// 0 as the record file starts.
bool read_vb(input_stream& in, record_text& record, std::uint64_t& block_left);
bool read_fixed(input_stream& in, record_text& record, std::size_t record_size);
bool read_rdw_data(input_stream& in, record_text& record);
bool read_be16_unpadded(input_stream& in, record_text& record);
// lines' records end at a newline; a line of any length comes in pieces.
// A piece never ends with a CR while its line goes on: the CR waits
// (cr_waits) until the next byte says whether it goes before the newline.
// line_open: a piece of the current line has been taken.
struct line_state {
    unsigned char newline;
    bool cr_waits;
    bool line_open;
};
bool read_lines(input_stream& in, record_text& record, line_state& state);
// The byte that ends a line of lines records in page: NL (0x15) in the
// EBCDIC pages, where 0x25 is LF; LF in ISO-8859-1 and in bytes (no page).
unsigned char newline_of(const code_page* page);
// A record of be32 or le32 longer than a read comes in pieces: what is left
// of it, and where its header is.
struct record_rest {
    std::uint64_t left = 0;
    std::uint64_t asked;
    std::int64_t at;
};
bool read_be32(input_stream& in, record_text& record, record_rest& rest);
bool read_le32(input_stream& in, record_text& record, record_rest& rest);
// vbs: vb's blocks, and the spanned record that goes on, from its first
// segment's descriptor at first_at.
struct spanned_record {
    bool goes_on = false;
    std::int64_t first_at;
};
bool read_vbs(input_stream& in, record_text& record, std::uint64_t& block_left, spanned_record& spanned);
// And the words of their checks, as a report says them.
extern const check_words be16_check_words[], le16_check_words[], rdw_check_words[], length_32_check_words[],
    vbs_check_words[];

// A descriptor's bytes 2-3, which are zero: rdw's and vb's descriptors, and
// rdw-data's header, at at, which what names.
void check_spare(const unsigned char* descriptor, std::int64_t at, const char* what);

// The way back's checks of a line's text, len bytes once encoded, against the
// longest that a record holds, one in each layout's file; and their words.
void check_be16_line(std::size_t len, const line_place& line);
void check_le16_line(std::size_t len, const line_place& line);
void check_rdw_line(std::size_t len, const line_place& line);
void check_vb_line(std::size_t len, const line_place& line, std::size_t block);
void check_fixed_line(std::size_t len, const line_place& line, std::size_t record_size);
void check_16_bit_length_line(std::size_t len, const line_place& line);  // rdw-data's and be16-unpadded's
// A line of lines records whose encoding holds the newline byte (U+0085 in
// an EBCDIC page) would come back as two: text is the line's UTF-8, size bytes.
void check_no_newline(const unsigned char* text, std::size_t size, const line_place& line, const char* page);
// And one that ends in a CR, at at, which the way there would take for the
// CR before its newline.
[[noreturn]] void fail_cr_at_end(const line_place& line, std::int64_t at);
// be32's, le32's, vbs's and lines': their lines are held whole, up to longest_held.
constexpr std::size_t longest_held = 4194304;
void check_held_line(std::size_t len, const line_place& line);
extern const check_words be16_line_words[], le16_line_words[], rdw_line_words[], fixed_line_words[],
    length_of_data_line_words[], lines_line_words[], held_line_words[];

static inline void put_big_endian_16(unsigned char* at, std::size_t value)
{
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

static inline std::size_t big_endian_32(const unsigned char* at)
{
    return big_endian_16(at) << 16 | big_endian_16(at + 2);
}

static inline std::size_t little_endian_32(const unsigned char* at)
{
    return at[0] | std::size_t{at[1]} << 8 | std::size_t{at[2]} << 16 | std::size_t{at[3]} << 24;
}

// Each layout's row. For the quick loop: header, the bytes before a record's
// text; take, whether the record at header is short (its text shorter than
// short_copy) and passes every check, with the length of its text; size, the
// bytes of a record with a text of that length, asked once its line is
// written; read, the checked read, which takes any other record and the end
// of the data. keeps_nuls: a NUL is a byte of the line like any other (be16's
// line ends at its first NUL); trims_spaces: the line is the text without its
// trailing spaces, after decoding. words: the report's words of the
// checks the layout makes of its headers. The way back: holds, whether a
// record holds a line's text of len bytes, and check_line, the check that
// fails where it does not; put, the record around len bytes of text at
// record + header (its header, and a pad byte), which returns the record's
// bytes; line_words, the report's words of check_line.
// A layout that takes no parameter.
struct unparameterised {
    static constexpr const char* parameter = nullptr;
    static constexpr std::size_t largest = 0;
};

struct be16_layout : unparameterised {
    static constexpr layout_kind kind = layout_kind::be16;
    static constexpr const char* name = "be16";
    static constexpr const check_words* words = be16_check_words;
    static constexpr const char* help = "the default: a 16-bit big-endian length, padded to even";
    static constexpr std::size_t header = 2;
    static constexpr bool keeps_nuls = false, trims_spaces = false;
    explicit be16_layout(const record_layout&) {}
    // A length of 0, which ends the data, or a long line: read_record's.
    static bool take(const unsigned char* word, std::size_t& text_len)
    {
        text_len = big_endian_16(word);
        return text_len - 1 < short_copy - 1;
    }
    static std::size_t size(std::size_t text_len) { return 2 + padded(text_len); }
    static bool read(input_stream& in, record_text& record) { return read_record(in, record); }
    static constexpr const check_words* line_words = be16_line_words;
    static bool holds(std::size_t len) { return len <= 65534; }
    static void check_line(std::size_t len, const line_place& line) { check_be16_line(len, line); }
    // An empty line is a record of one NUL, which ends its line at once: a
    // length of 0 would end the data.
    static std::size_t put(unsigned char* record, std::size_t len)
    {
        if (len == 0)
            record[2] = 0, len = 1;
        put_big_endian_16(record, len);
        record[2 + len] = 0;
        return 2 + padded(len);
    }
};

// A le16 count, little-endian; 0xFFFF skips the rest of a block.
static inline std::size_t le16_count(const unsigned char* word)
{
    return word[0] | std::size_t{word[1]} << 8;
}

struct le16_layout : unparameterised {
    static constexpr layout_kind kind = layout_kind::le16;
    static constexpr const char* name = "le16";
    static constexpr const check_words* words = le16_check_words;
    static constexpr const char* help =
        "a little-endian count, padded to even; 0xFFFF skips to the next 512-byte block";
    static constexpr std::size_t header = 2;
    static constexpr bool keeps_nuls = true, trims_spaces = false;
    explicit le16_layout(const record_layout&) {}
    // A count of 0xFFFF, or one past a short line's: read_le16's.
    static bool take(const unsigned char* word, std::size_t& text_len)
    {
        text_len = le16_count(word);
        return text_len < short_copy;
    }
    static std::size_t size(std::size_t text_len) { return 2 + padded(text_len); }
    static bool read(input_stream& in, record_text& record) { return read_le16(in, record); }
    static constexpr const check_words* line_words = le16_line_words;
    static bool holds(std::size_t len) { return len <= 32767; }
    static void check_line(std::size_t len, const line_place& line) { check_le16_line(len, line); }
    static std::size_t put(unsigned char* record, std::size_t len)
    {
        record[0] = static_cast<unsigned char>(len);
        record[1] = static_cast<unsigned char>(len >> 8);
        record[2 + len] = 0;
        return 2 + padded(len);
    }
};

// An rdw record's descriptor for a text of len bytes.
static inline std::size_t put_descriptor(unsigned char* record, std::size_t len)
{
    put_big_endian_16(record, 4 + len);
    record[2] = record[3] = 0;
    return 4 + len;
}

// An rdw record's descriptor: its length, big-endian, counting the
// descriptor; then two zero bytes. Whether it passes its checks with a short
// text, and the text's length.
static inline bool short_descriptor(const unsigned char* descriptor, std::size_t& text_len)
{
    text_len = big_endian_16(descriptor) - 4;
    return (descriptor[2] | descriptor[3]) == 0 && text_len < short_copy;
}

struct rdw_layout : unparameterised {
    static constexpr layout_kind kind = layout_kind::rdw;
    static constexpr const char* name = "rdw";
    static constexpr const check_words* words = rdw_check_words;
    static constexpr const char* help = "4-byte record descriptors";
    static constexpr std::size_t header = 4;
    static constexpr bool keeps_nuls = true, trims_spaces = false;
    explicit rdw_layout(const record_layout&) {}
    static bool take(const unsigned char* descriptor, std::size_t& text_len)
    {
        return short_descriptor(descriptor, text_len);
    }
    static std::size_t size(std::size_t text_len) { return 4 + text_len; }
    static bool read(input_stream& in, record_text& record) { return read_rdw(in, record); }
    static constexpr const check_words* line_words = rdw_line_words;
    static bool holds(std::size_t len) { return len <= 65531; }
    static void check_line(std::size_t len, const line_place& line) { check_rdw_line(len, line); }
    static std::size_t put(unsigned char* record, std::size_t len) { return put_descriptor(record, len); }
};

// vb: a record inside the current block; a block's descriptor is read_vb's,
// and on the way back the record writer's, which packs the blocks.
struct vb_layout : unparameterised {
    static constexpr layout_kind kind = layout_kind::vb;
    static constexpr const char* name = "vb";
    static constexpr const check_words* words = rdw_check_words;
    static constexpr const char* help = "rdw records in blocks behind 4-byte block descriptors";
    static constexpr std::size_t header = 4;
    static constexpr bool keeps_nuls = true, trims_spaces = false;
    std::uint64_t block_left = 0;  // a record file starts outside any block
    std::size_t block;
    explicit vb_layout(const record_layout& layout) : block(layout.block) {}
    bool take(const unsigned char* descriptor, std::size_t& text_len) const
    {
        return short_descriptor(descriptor, text_len) && 4 + text_len <= block_left;
    }
    // The record is the block's from its line on.
    std::size_t size(std::size_t text_len)
    {
        block_left -= 4 + text_len;
        return 4 + text_len;
    }
    bool read(input_stream& in, record_text& record) { return read_vb(in, record, block_left); }
    static constexpr const check_words* line_words = rdw_line_words;
    bool holds(std::size_t len) const { return len + 8 <= block; }
    void check_line(std::size_t len, const line_place& line) const { check_vb_line(len, line, block); }
    static std::size_t put(unsigned char* record, std::size_t len) { return put_descriptor(record, len); }
};

// The layouts GnuCOBOL writes for variable-length sequential files
// (COB_VARSEQ_FORMAT 0, its default, and 3): a big-endian length of the data
// alone, every value from 0 to 65535 one, and the data with no padding;
// rdw-data's header has two zero bytes more.
struct rdw_data_layout : unparameterised {
    static constexpr layout_kind kind = layout_kind::rdw_data;
    static constexpr const char* name = "rdw-data";
    static constexpr const check_words* words = rdw_check_words;
    static constexpr const char* help = "GnuCOBOL's default: a 16-bit big-endian length of the data, then two zero bytes";
    static constexpr std::size_t header = 4;
    static constexpr bool keeps_nuls = true, trims_spaces = false;
    explicit rdw_data_layout(const record_layout&) {}
    static bool take(const unsigned char* header_at, std::size_t& text_len)
    {
        text_len = big_endian_16(header_at);
        return (header_at[2] | header_at[3]) == 0 && text_len < short_copy;
    }
    static std::size_t size(std::size_t text_len) { return 4 + text_len; }
    static bool read(input_stream& in, record_text& record) { return read_rdw_data(in, record); }
    static constexpr const check_words* line_words = length_of_data_line_words;
    static bool holds(std::size_t len) { return len <= 65535; }
    static void check_line(std::size_t len, const line_place& line) { check_16_bit_length_line(len, line); }
    static std::size_t put(unsigned char* record, std::size_t len)
    {
        put_big_endian_16(record, len);
        record[2] = record[3] = 0;
        return 4 + len;
    }
};

struct be16_unpadded_layout : unparameterised {
    static constexpr layout_kind kind = layout_kind::be16_unpadded;
    static constexpr const char* name = "be16-unpadded";
    static constexpr const check_words* words = nullptr;
    static constexpr const char* help = "a 16-bit big-endian length of the data, unpadded: GnuCOBOL's format 3";
    static constexpr std::size_t header = 2;
    static constexpr bool keeps_nuls = true, trims_spaces = false;
    explicit be16_unpadded_layout(const record_layout&) {}
    static bool take(const unsigned char* word, std::size_t& text_len)
    {
        text_len = big_endian_16(word);
        return text_len < short_copy;
    }
    static std::size_t size(std::size_t text_len) { return 2 + text_len; }
    static bool read(input_stream& in, record_text& record) { return read_be16_unpadded(in, record); }
    static constexpr const check_words* line_words = length_of_data_line_words;
    static bool holds(std::size_t len) { return len <= 65535; }
    static void check_line(std::size_t len, const line_place& line) { check_16_bit_length_line(len, line); }
    static std::size_t put(unsigned char* record, std::size_t len)
    {
        put_big_endian_16(record, len);
        return 2 + len;
    }
};

// GnuCOBOL's formats 1 and 2: a 32-bit length of the data alone, then the
// data. A record up to 2^31 - 1 bytes long: one longer than a read comes as
// pieces of its line. The way back holds a line whole, as its header comes
// first.
template <layout_kind row_kind, bool big_endian>
struct length_32_layout : unparameterised {
    static constexpr layout_kind kind = row_kind;
    static constexpr const char* name = big_endian ? "be32" : "le32";
    static constexpr const check_words* words = length_32_check_words;
    static constexpr const char* help = big_endian ? "a 32-bit big-endian length of the data: GnuCOBOL's format 1"
                                                   : "the same, little-endian: GnuCOBOL's format 2";
    static constexpr std::size_t header = 4;
    static constexpr bool keeps_nuls = true, trims_spaces = false;
    record_rest rest;
    explicit length_32_layout(const record_layout&) {}
    static bool take(const unsigned char* header_at, std::size_t& text_len)
    {
        text_len = big_endian ? big_endian_32(header_at) : little_endian_32(header_at);
        return text_len < short_copy;
    }
    static std::size_t size(std::size_t text_len) { return 4 + text_len; }
    bool read(input_stream& in, record_text& record)
    {
        return big_endian ? read_be32(in, record, rest) : read_le32(in, record, rest);
    }
    static constexpr const check_words* line_words = held_line_words;
    static constexpr std::size_t longest_line = longest_held;
    static bool holds(std::size_t len) { return len <= longest_held; }
    static void check_line(std::size_t len, const line_place& line) { check_held_line(len, line); }
    static std::size_t put(unsigned char* record, std::size_t len)
    {
        if (big_endian) {
            put_big_endian_16(record, len >> 16);
            put_big_endian_16(record + 2, len);
        } else {
            for (int at = 0; at < 4; ++at)
                record[at] = static_cast<unsigned char>(len >> 8 * at);
        }
        return 4 + len;
    }
};
using be32_layout = length_32_layout<layout_kind::be32, true>;
using le32_layout = length_32_layout<layout_kind::le32, false>;

// vbs: vb's blocks, whose record descriptors may be segments of a spanned
// record, its code in their third byte. The quick loop takes whole records
// alone, and a spanned record's segments come to it as pieces of its line.
struct vbs_layout : vb_layout {
    static constexpr layout_kind kind = layout_kind::vbs;
    static constexpr const char* name = "vbs";
    static constexpr const check_words* words = vbs_check_words;
    static constexpr const char* help = "vb blocks whose records may span them in segments";
    static constexpr const check_words* line_words = held_line_words;
    static constexpr std::size_t longest_line = longest_held;
    spanned_record spanned;
    explicit vbs_layout(const record_layout& layout) : vb_layout(layout) {}
    bool read(input_stream& in, record_text& record) { return read_vbs(in, record, block_left, spanned); }
    // A line that no block holds whole spans blocks, a byte or more in each:
    // a block of 8 bytes has no room for one.
    bool holds(std::size_t len) const { return len <= longest_held && (block > 8 || len == 0); }
    void check_line(std::size_t len, const line_place& line) const
    {
        if (block == 8)
            check_vb_line(len, line, block);
        check_held_line(len, line);
    }
};

// fixed:N: every N bytes a record, as dd conv=unblock cbs=N reads them.
struct fixed_layout {
    static constexpr layout_kind kind = layout_kind::fixed;
    static constexpr const char* name = "fixed";
    static constexpr const check_words* words = nullptr;
    static constexpr const char* parameter = "N";
    static constexpr std::size_t largest = 65535;
    static constexpr const char* help = "records of N bytes, N from 1 to 65535, trailing spaces removed";
    static constexpr std::size_t header = 0;
    static constexpr bool keeps_nuls = true, trims_spaces = true;
    std::size_t record_size;
    unsigned char space = ' ';  // the way back's padding: the encoding's space
    explicit fixed_layout(const record_layout& layout) : record_size(layout.record_size) {}
    bool take(const unsigned char*, std::size_t& text_len) const
    {
        text_len = record_size;
        return record_size < short_copy;
    }
    std::size_t size(std::size_t) const { return record_size; }
    bool read(input_stream& in, record_text& record) const { return read_fixed(in, record, record_size); }
    static constexpr const check_words* line_words = fixed_line_words;
    bool holds(std::size_t len) const { return len <= record_size; }
    void check_line(std::size_t len, const line_place& line) const { check_fixed_line(len, line, record_size); }
    std::size_t put(unsigned char* record, std::size_t len) const
    {
        std::memset(record + len, space, record_size - len);
        return record_size;
    }
};

// The offset of the first byte of the short_copy bytes at text that is
// newline, or short_copy: 64 at a time, which most short lines end within,
// in the vectors of the file's loop (AVX2's in its own file, or SSE2's).
[[gnu::always_inline]] static inline std::size_t first_newline(const unsigned char* text, unsigned char newline)
{
#if defined(__AVX2__)
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(newline));
    for (std::size_t at = 0; at < short_copy; at += 64) {
        auto found_in = [&](std::size_t part) {
            __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + part));
            return std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted))));
        };
        std::uint64_t found = found_in(0) | found_in(32) << 32;
        if (found)
            return at + static_cast<std::size_t>(__builtin_ctzll(found));
    }
    return short_copy;
#elif defined(RECFLAT_SSE2_SCAN)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(newline));
    for (std::size_t at = 0; at < short_copy; at += 64) {
        std::uint64_t found = 0;
        for (std::size_t part = 0; part < 64; part += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + part));
            found |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))) << part;
        }
        if (found)
            return at + static_cast<std::size_t>(__builtin_ctzll(found));
    }
    return short_copy;
#else
    const void* found = std::memchr(text, newline, short_copy);
    return found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text) : short_copy;
#endif
}

// lines: each record a line of text ending at the encoding's newline, a CR
// before it left out, as z/OS UNIX and BS2000 keep text; with bytes, LF text.
struct lines_layout : unparameterised {
    static constexpr layout_kind kind = layout_kind::lines;
    static constexpr const char* name = "lines";
    static constexpr const check_words* words = nullptr;
    static constexpr const char* help = "records ending in LF, or in an EBCDIC page's NL, 0x15";
    static constexpr std::size_t header = 0;
    static constexpr bool keeps_nuls = true, trims_spaces = false;
    line_state state;
    std::size_t record_bytes = 0;  // the last short record's, its newline's too
    explicit lines_layout(const record_layout& layout) : state{layout.newline, false, false} {}
    // A line whose newline lies in the next short_copy bytes; the short
    // loop's reach leaves them in what was read. Not while a CR waits.
    // Built into each loop, with the scan of that loop's file.
    [[gnu::always_inline]] bool take(const unsigned char* text, std::size_t& text_len)
    {
        text_len = first_newline(text, state.newline);
        if (text_len == short_copy || state.cr_waits)
            return false;
        record_bytes = text_len + 1;
        text_len -= text_len > 0 && text[text_len - 1] == '\r';
        return true;
    }
    std::size_t size(std::size_t)
    {
        state.line_open = false;
        return record_bytes;
    }
    bool read(input_stream& in, record_text& record) { return read_lines(in, record, state); }
    // A line longer than a batch goes to the file alone.
    static constexpr const check_words* line_words = lines_line_words;
    static constexpr std::size_t longest_line = longest_held;
    static bool holds(std::size_t len) { return len <= longest_held; }
    static void check_line(std::size_t len, const line_place& line) { check_held_line(len, line); }
    unsigned char newline() const { return state.newline; }
    std::size_t put(unsigned char* record, std::size_t len) const
    {
        record[len] = state.newline;
        return len + 1;
    }
};

// Calls act with the row of layout's kind, made for it.
template <class act_on>
[[gnu::always_inline]] inline void with_layout(const record_layout& layout, act_on&& act)
{
    switch (layout.kind) {
    case layout_kind::be16:
        return act(be16_layout{layout});
    case layout_kind::le16:
        return act(le16_layout{layout});
    case layout_kind::rdw:
        return act(rdw_layout{layout});
    case layout_kind::vb:
        return act(vb_layout{layout});
    case layout_kind::rdw_data:
        return act(rdw_data_layout{layout});
    case layout_kind::be16_unpadded:
        return act(be16_unpadded_layout{layout});
    case layout_kind::fixed:
        return act(fixed_layout{layout});
    case layout_kind::be32:
        return act(be32_layout{layout});
    case layout_kind::le32:
        return act(le32_layout{layout});
    case layout_kind::vbs:
        return act(vbs_layout{layout});
    case layout_kind::lines:
        return act(lines_layout{layout});
    }
}

// The table of layouts by name, for the command line and its help: the rows'
// names, parameters and words, in the order the help lists them.
struct layout_name {
    layout_kind kind;
    const char* name;
    const char* parameter;  // null where the layout takes none
    std::size_t largest;    // the parameter's largest value, from 1
    const char* help;
    const check_words* words;
    const check_words* line_words;  // the way back's
};
template <class row>
constexpr layout_name name_of()
{
    return {row::kind, row::name, row::parameter, row::largest, row::help, row::words, row::line_words};
}
inline constexpr layout_name layout_names[] = {name_of<be16_layout>(), name_of<le16_layout>(),
                                              name_of<rdw_layout>(), name_of<vb_layout>(),
                                              name_of<rdw_data_layout>(), name_of<be16_unpadded_layout>(),
                                              name_of<be32_layout>(), name_of<le32_layout>(),
                                              name_of<vbs_layout>(), name_of<lines_layout>(),
                                              name_of<fixed_layout>()};

// The layout that a --layout value names: a row's name, with :N where it
// takes a parameter (digits alone, no leading zero, from 1 to its largest).
// False for any other value.
bool layout_named(const path_char* name, record_layout& named);
// The values, as the option's error lists them, and the help's words of each
// (the values in turn, each with its words in brackets).
const char* layout_values();
const char* layout_help();

}  // namespace recflat

#endif
