// Record files and text files as the tests build them.
#ifndef RECFLAT_TESTS_RECORDS_H
#define RECFLAT_TESTS_RECORDS_H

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

// One record: the length word, the text, and a pad byte after an odd text.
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

#endif
