// Record files of every layout, and text files, as the tests and the benchmark
// build them.
#ifndef RECFLAT_TESTS_RECORD_FILES_H
#define RECFLAT_TESTS_RECORD_FILES_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// A text as the file holds it: every LF stored as CR LF.
inline std::string expand(const std::string& text)
{
    std::string expanded;
    expanded.reserve(text.size() + text.size() / 8);
    std::size_t from = 0;
    for (std::size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1)
        expanded.append(text, from, lf - from).append("\r\n");
    return expanded.append(text, from, std::string::npos);
}

inline std::string big_endian(std::size_t value, std::size_t bytes)
{
    std::string word;
    for (std::size_t at = bytes; at-- > 0;)
        word += static_cast<char>(value >> (8 * at) & 0xFF);
    return word;
}

// be16, one record: the length word, the text, and a pad byte after an odd
// text.
inline std::string record(const std::string& text, char pad = '\0')
{
    std::string bytes{char(text.size() >> 8), char(text.size() & 0xFF)};
    bytes += text;
    if (text.size() % 2)
        bytes += pad;
    return bytes;
}

inline std::string records(const std::vector<std::string>& texts)
{
    std::size_t size = 0;
    for (const std::string& text : texts)
        size += 3 + text.size();
    std::string bytes;
    bytes.reserve(size);
    for (const std::string& text : texts)
        bytes += record(text);
    return bytes;
}

// le16: a little-endian count, the text, and a pad byte after an odd count;
// by default not a NUL, so that a pad taken for text shows.
inline std::string le16(const std::vector<std::string>& texts, char pad = '\x7E')
{
    std::string file;
    for (const std::string& text : texts) {
        file += static_cast<char>(text.size() & 0xFF);
        file += static_cast<char>(text.size() >> 8);
        file += text;
        if (text.size() % 2)
            file += pad;
    }
    return file;
}

// rdw: each record behind a descriptor that counts itself, and two zero bytes.
inline std::string rdw(const std::vector<std::string>& texts)
{
    std::string file;
    for (const std::string& text : texts)
        file += big_endian(text.size() + 4, 2) + std::string(2, '\0') + text;
    return file;
}

// vb: rdw records behind a block descriptor that counts itself.
inline std::string vb_block(const std::string& records)
{
    return big_endian(records.size() + 4, 2) + std::string(2, '\0') + records;
}

// The texts as rdw records in blocks of up to block_size bytes of records, a
// new block where the next record would not fit.
inline std::string vb(const std::vector<std::string>& texts, std::size_t block_size)
{
    std::string file, block;
    for (const std::string& text : texts) {
        std::string record = rdw({text});
        if (block.size() + record.size() > block_size) {
            file += vb_block(block);
            block.clear();
        }
        block += record;
    }
    return file + vb_block(block);
}

// GnuCOBOL's variable-length records: a big-endian length of the text alone,
// rdw-data's two zero bytes, and the text, unpadded.
inline std::string rdw_data(const std::vector<std::string>& texts)
{
    std::string file;
    for (const std::string& text : texts)
        file += big_endian(text.size(), 2) + std::string(2, '\0') + text;
    return file;
}

inline std::string be16_unpadded(const std::vector<std::string>& texts)
{
    std::string file;
    for (const std::string& text : texts)
        file += big_endian(text.size(), 2) + text;
    return file;
}

// GnuCOBOL's formats 1 and 2: a 4-byte length of the text alone, big-endian
// or little-endian, and the text.
inline std::string be32(const std::vector<std::string>& texts)
{
    std::string file;
    for (const std::string& text : texts)
        file += big_endian(text.size(), 4) + text;
    return file;
}

inline std::string le32(const std::vector<std::string>& texts)
{
    std::string file;
    for (const std::string& text : texts) {
        std::string length = big_endian(text.size(), 4);
        file += std::string(length.rbegin(), length.rend()) + text;
    }
    return file;
}

// vbs: a record descriptor whose third byte is the segment code (0 whole,
// 1 first, 2 last, 3 middle), for vb_block.
inline std::string segment(const std::string& text, int code)
{
    return big_endian(text.size() + 4, 2) + static_cast<char>(code) + '\0' + text;
}

// The texts as vbs records in blocks of up to block_size bytes, as the way
// back packs them: a record into the open block while it fits there, into a
// block of its own while it fits one; a longer one spans blocks, its first
// segment in the open block where a descriptor and a byte fit there, each
// segment as long as its block has room for, and its last block closed.
inline std::string vbs(const std::vector<std::string>& texts, std::size_t block_size)
{
    std::string file, block;  // the open block's records
    auto close = [&] {
        if (!block.empty())
            file += vb_block(block);
        block.clear();
    };
    for (const std::string& text : texts) {
        std::size_t used = block.empty() ? 0 : 4 + block.size();
        if (used > 0 && used + 4 + text.size() <= block_size) {
            block += rdw({text});
            continue;
        }
        if (8 + text.size() <= block_size) {
            close();
            block = rdw({text});
            continue;
        }
        if (used == 0 || block_size - used < 5) {
            close();
            used = 4;
        }
        for (std::size_t at = 0, part; at < text.size(); at += part, used = 4) {
            part = std::min(block_size - used - 4, text.size() - at);
            block += segment(text.substr(at, part), at == 0 ? 1 : at + part == text.size() ? 2 : 3);
            close();
        }
    }
    close();
    return file;
}

// fixed:N: each text padded with spaces to size bytes.
inline std::string fixed(const std::vector<std::string>& texts, std::size_t size)
{
    std::string file;
    file.reserve(texts.size() * size);
    for (const std::string& text : texts)
        file.append(text).append(size - text.size(), ' ');
    return file;
}

#endif
