// Writes a deterministic record file of about the size asked, for benchmarks and
// for the large-file checks, and optionally the text file recflat makes of it.
//
//   make_records prose|long|tiny BYTES RECORDS [TEXT]
//
// prose: records of 1 to 120 bytes of words; long: records near 60,000 bytes;
// tiny: records of one byte. As real text does, prose and long records hold an
// LF now and then, and a NUL (which ends the line) in a few of them. "-"
// writes to standard output. The file ends at the last whole record within
// BYTES.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "record_files.h"

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15u;

std::uint64_t next_random()
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

const char* const words[] = {"the", "record", "of", "a", "harbour", "board", "meeting",
                             "and", "its", "lights", "were", "to", "be", "repaired",
                             "before", "winter", "in", "March", "1987,", "said", "chair."};

std::string prose_text()
{
    std::size_t size = 1 + next_random() % 120;
    std::string text;
    while (text.size() < size) {
        text += words[next_random() % (sizeof words / sizeof *words)];
        text += ' ';
    }
    text.resize(size);
    return text;
}

std::string long_text()
{
    std::string text(59000 + next_random() % 2000, ' ');
    for (char& c : text)
        c = next_random() % 80 == 0 ? '\n' : 'a' + next_random() % 26;
    return text;
}

// An LF in one record of 8, and a NUL in one of 32, each at a random place.
std::string with_stops(std::string text)
{
    if (next_random() % 8 == 0)
        text[next_random() % text.size()] = '\n';
    if (next_random() % 32 == 0)
        text[next_random() % text.size()] = '\0';
    return text;
}

// The line the text becomes: up to its first NUL, every LF stored as CR LF.
std::string line_of(const std::string& text)
{
    return expand(text.substr(0, text.find('\0'))) + "\r\n";
}

FILE* open_output(const char* path)
{
    FILE* file = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
    if (!file) {
        std::perror(path);
        std::exit(2);
    }
    return file;
}

void put(FILE* file, const std::string& bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::perror("make_records");
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fputs("usage: make_records prose|long|tiny BYTES RECORDS [TEXT]\n", stderr);
        return 2;
    }
    std::string kind = argv[1];
    std::uint64_t limit = std::strtoull(argv[2], nullptr, 10);
    FILE* records = open_output(argv[3]);
    FILE* text = argc == 5 ? open_output(argv[4]) : nullptr;

    // Text files are made in chunks, so that even tiny records write quickly.
    std::string record_chunk, text_chunk;
    for (std::uint64_t written = 0;;) {
        std::string line = kind == "prose" ? with_stops(prose_text())
                           : kind == "long"  ? with_stops(long_text())
                                             : "A";
        std::string bytes = record(line);
        if (written + bytes.size() > limit)
            break;
        written += bytes.size();
        record_chunk += bytes;
        if (text)
            text_chunk += line_of(line);
        if (record_chunk.size() >= 1 << 20) {
            put(records, record_chunk);
            record_chunk.clear();
            if (text)
                put(text, text_chunk);
            text_chunk.clear();
        }
    }
    put(records, record_chunk);
    if (text)
        put(text, text_chunk);
    if (std::fclose(records) != 0 || (text && std::fclose(text) != 0)) {
        std::perror("make_records");
        return 2;
    }
    return 0;
}
