// Runs the reader and the writer over any bytes and holds every result to a
// plain model of the format and of a stream that writes each 4,096-byte block
// as it fills.
//
// The first byte says how the record file is read (bits 0-2: a pattern of short
// reads; bit 3: the read at the end fails); the second how much room the text
// file has (255: no limit; else that many kilobytes). The rest is the record
// file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert.h"
#include "failed_check.h"
#include "line_writer.h"
#include "memory_files.h"
#include "record_reader.h"
#include "records.h"

namespace {

struct model {
    std::vector<std::string> records;  // the texts read, pad bytes left out
    std::string failed_check;          // empty when the run succeeds
    std::string file;                  // what the text file holds at the end
};

model run_model(const std::string& bytes, bool read_error, std::size_t room)
{
    model m;
    std::size_t at = 0;
    for (;;) {
        if (bytes.size() - at < 2) {
            if (read_error)
                m.failed_check = "!ferror(in)";
            break;
        }
        std::size_t text_len = (unsigned char) bytes[at] * 256 + (unsigned char) bytes[at + 1];
        std::size_t len = text_len + text_len % 2;
        at += 2;
        if (len == 0)
            break;
        if (len >= 65535) {
            m.failed_check = "len < (int) sizeof(input_line)-1";
            break;
        }
        if (bytes.size() - at < len) {
            m.failed_check = "result == len";
            break;
        }
        m.records.push_back(bytes.substr(at, text_len));
        at += len;
    }

    // Each block goes to the file once it fills; the first that does not fit
    // fails its line, before any record after it is read.
    std::string text;          // the lines written, before the expansion
    std::string whole_blocks;  // the whole blocks of text, expanded
    std::size_t blocks = 0;
    for (const std::string& record : m.records) {
        text += record.substr(0, record.find('\0')) + "\n";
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
text_stream out;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    files.read_sizes = data[0] & 7;
    files.read_error = data[0] & 8;
    files.room = data[1] == 255 ? std::numeric_limits<std::size_t>::max() : data[1] * 1024u;
    files.input.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    model expected = run_model(files.input, files.read_error, files.room);

    // As the program runs, and as it leaves the text file when a check fails.
    std::int64_t lines = 0;
    std::string failed;
    open_input(in, "in.rec");
    create_text(out, "out.txt");
    // As the program does before it waits for more of the record file.
    in.before_waiting = [] { write_whole_blocks(out); };
    try {
        convert(in, out, lines);
        write_whole_blocks(out);
        if (close_text(out) != 0)
            failed = "fclose(out) == 0";
    } catch (const failed_check& check) {
        failed = check.text;
        try {
            write_whole_blocks(out);
        } catch (const failed_check& check) {
            failed = check.text;
        }
    }
    require(failed == expected.failed_check, "the failed check");
    require(!failed.empty() || lines == static_cast<std::int64_t>(expected.records.size()), "the line count");
    require(files.output == expected.file, "the text file");
    // The streams' threads end with their close, as the program's do when it
    // exits.
    if (out.open)
        close_text(out);
    close_input(in);
    return 0;
}
