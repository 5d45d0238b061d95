// The reader, the text lines and the output stream under them, run in-process
// on real files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert.h"
#include "encodings.h"
#include "failed_check.h"
#include "kernels.h"
#include "output_stream.h"
#include "record_files.h"
#include "records.h"
#include "temp_dir.h"
#include "text_lines.h"

using namespace recflat;

using namespace std::string_literals;

namespace {

// A text on the heap with the scans' padding after it and no more, so that a
// read past the padding shows; the padding is all LFs, which no scan may take
// for a stop of the text.
std::vector<char> padded_text(const std::string& text)
{
    std::vector<char> padded(text.begin(), text.end());
    padded.resize(text.size() + scan_padding, '\n');
    return padded;
}

using files = temp_dir;

struct reader_case {
    const char* name;
    std::string input;
    std::vector<std::string> records;
    const char* failed_check;  // the check that ends the reading, if any
};

void PrintTo(const reader_case& c, std::ostream* os)
{
    *os << c.name;
}

class read_record_test : public files, public ::testing::WithParamInterface<reader_case> {};

TEST_P(read_record_test, reads_the_records_then_ends_or_fails)
{
    const reader_case& c = GetParam();
    static input_stream in;
    write_file(path("in.rec"), c.input);
    ASSERT_TRUE(open_input(in, path("in.rec").c_str()));
    std::size_t count = 0;
    try {
        for (record_text record; read_record(in, record); ++count) {
            ASSERT_LT(count, c.records.size()) << "a record too many";
            const std::string& text = c.records[count];
            EXPECT_EQ(std::string(record.text, record.text_len), text) << "record " << count;
        }
        EXPECT_EQ(c.failed_check, nullptr) << "the data ended instead";
    } catch (const failed_check& failure) {
        ASSERT_NE(c.failed_check, nullptr) << "failed check " << failure.text;
        EXPECT_EQ(failure.text, c.failed_check);
    }
    EXPECT_EQ(count, c.records.size());
    close_input(in);
}

const std::string longest(65534, 'x');
const std::string longest_odd(65533, 'y');

INSTANTIATE_TEST_SUITE_P(records, read_record_test, ::testing::Values(
    reader_case{"empty", "", {}, nullptr},
    reader_case{"one_even", "\x00\x02" "AB"s, {"AB"}, nullptr},
    reader_case{"pads_skipped", "\x00\x01" "A\x00" "\x00\x01" "B\x7E"s, {"A", "B"}, nullptr},
    reader_case{"zero_length_ends_data", "\x00\x00" "ABC"s, {}, nullptr},
    reader_case{"zero_length_after_record", record("AB") + "\x00\x00"s + record("CD"), {"AB"}, nullptr},
    reader_case{"stray_last_byte", "\x00\x02" "AB\x00"s, {"AB"}, nullptr},
    reader_case{"control_bytes_kept", record("\r\n\x1a\x00z"s), {"\r\n\x1a\x00z"s}, nullptr},
    reader_case{"longest", "\xFF\xFE"s + longest, {longest}, nullptr},
    reader_case{"longest_odd", "\xFF\xFD"s + longest_odd + "!", {longest_odd}, nullptr},
    reader_case{"text_cut_short", "\x00\x05" "AB"s, {}, "result == len"},
    reader_case{"pad_missing", "\x00\x03" "ABC"s, {}, "result == len"},
    reader_case{"cut_after_a_record", record("AB") + "\x00\x04" "A"s, {"AB"}, "result == len"},
    reader_case{"too_long", "\xFF\xFF"s + std::string(65536, 'z'), {}, "len < (int) sizeof(input_line)-1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(files, a_read_error_at_a_length_word_is_no_end_of_data)
{
    static input_stream in;
    // Reading a process's memory from offset 0 fails with EIO.
    ASSERT_TRUE(open_input(in, "/proc/self/mem"));
    try {
        record_text record;
        read_record(in, record);
        ADD_FAILURE() << "no check failed";
    } catch (const failed_check& failure) {
        EXPECT_EQ(failure.text, "!ferror(in)");
    }
    close_input(in);
}

struct writer_case {
    const char* name;
    std::string line;  // the record's text
    std::string text;
};

void PrintTo(const writer_case& c, std::ostream* os)
{
    *os << c.name;
}

class write_line_test : public files, public ::testing::WithParamInterface<writer_case> {};

TEST_P(write_line_test, writes_one_crlf_line)
{
    static text_lines out;
    ASSERT_TRUE(create_text(out, path("out.txt").c_str()));
    const writer_case& c = GetParam();
    std::vector<char> text = padded_text(c.line);
    write_line(out, record_text{text.data(), c.line.size()});
    ASSERT_EQ(close_output(out.stream), 0);
    EXPECT_EQ(read_file(path("out.txt")), c.text);
}

INSTANTIATE_TEST_SUITE_P(lines, write_line_test, ::testing::Values(
    writer_case{"plain", "AB", "AB\r\n"},
    writer_case{"lf_inside", "C\nD", "C\r\nD\r\n"},
    writer_case{"nul_ends_line", "X\0Y"s, "X\r\n"},
    writer_case{"nul_first", "\0AB"s, "\r\n"},
    writer_case{"cr_kept", "A\r", "A\r\r\n"},
    writer_case{"ctrl_z_kept", "\x1a" "A", "\x1a" "A\r\n"},
    // Bytes that a scan by words may take for a stop at first: STX, BS, and
    // bytes above 0x80, before and after a stop, at every offset of a word.
    writer_case{"near_stops_kept", "\x02\x08\x80\xff\x81\x82\x8a\x88\x02\x08x\x7f\x01\x0b\x09\x0e\x80\n\xff\x02",
                "\x02\x08\x80\xff\x81\x82\x8a\x88\x02\x08x\x7f\x01\x0b\x09\x0e\x80\r\n\xff\x02\r\n"},
    writer_case{"high_bytes_then_nul", std::string(37, '\xC3') + "\0tail"s, std::string(37, '\xC3') + "\r\n"},
    writer_case{"longest", std::string(65534, 'x'), std::string(65534, 'x') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct stream_case {
    const char* name;
    std::vector<std::string> lines;  // each written with the room it takes, and no more
};

void PrintTo(const stream_case& c, std::ostream* os)
{
    *os << c.name;
}

class text_lines_test : public files, public ::testing::WithParamInterface<stream_case> {};

// What a user can see of the text file: at any moment, the first bytes of the
// whole 4,096-byte blocks of the text so far, expanded, and never a byte of the
// block being filled; once the whole blocks are passed on (as before recflat
// waits for input) and their writes finished (as at a failed check), all of
// them; after the close, everything. How many blocks the stream holds before
// it writes them, and when its writes land, are its own affair.
TEST_P(text_lines_test, the_file_holds_whole_blocks_then_everything)
{
    static text_lines out;
    ASSERT_TRUE(create_text(out, path("out.txt").c_str()));
    std::string written;
    auto blocks_of = [&](std::size_t blocks) { return expand(written.substr(0, blocks * block_size)); };
    for (const std::string& line : GetParam().lines) {
        std::vector<char> text = padded_text(line);
        ASSERT_EQ(put_line(out, text.data(), line.size()), 0);
        written += line.substr(0, line.find('\0')) + "\n";
        std::string file = read_file(path("out.txt"));
        std::string whole_blocks = blocks_of(written.size() / block_size);
        ASSERT_LE(file.size(), whole_blocks.size()) << "after " << written.size() << " bytes";
        ASSERT_EQ(file, whole_blocks.substr(0, file.size())) << "after " << written.size() << " bytes";
        if (written.size() % 3 == 0) {
            ASSERT_EQ(pass_ready(out.stream), 0);
            ASSERT_EQ(finish_writes(out.stream), 0);
            ASSERT_EQ(read_file(path("out.txt")), whole_blocks)
                << "passed on after " << written.size() << " bytes";
        }
    }
    ASSERT_EQ(pass_ready(out.stream), 0);
    ASSERT_EQ(finish_writes(out.stream), 0);
    ASSERT_EQ(read_file(path("out.txt")), blocks_of(written.size() / block_size));
    ASSERT_EQ(close_output(out.stream), 0);
    EXPECT_EQ(read_file(path("out.txt")), expand(written));
}

std::string every_seventh_lf(std::size_t size)
{
    std::string text(size, 'a');
    for (std::size_t i = 6; i < size; i += 7)
        text[i] = '\n';
    return text;
}

INSTANTIATE_TEST_SUITE_P(blocks, text_lines_test, ::testing::Values(
    stream_case{"short_of_a_block", {std::string(4094, 'a')}},
    stream_case{"newline_ends_a_block", {std::string(4095, 'a'), "b"}},
    stream_case{"lf_ends_a_block", {std::string(4095, 'a') + "\n", "b"}},
    stream_case{"newline_after_a_block", {std::string(4096, 'a')}},
    stream_case{"only_lfs", {std::string(5000, '\n'), ""}},
    stream_case{"nul_ends_the_text", {"ab\0cd"s, std::string(4093, 'e') + "\0\n"s, "f"}},
    stream_case{"short_texts", {"", "a", "ab\n", std::string(15, 'c'), std::string(31, 'd'),
                                std::string(32, 'e'), std::string(33, '\n')}},
    stream_case{"several_blocks_at_once", {every_seventh_lf(3000), every_seventh_lf(10000), "x"}},
    stream_case{"many_small_writes", std::vector<std::string>(700, "line")},
    stream_case{"many_blocks", std::vector<std::string>(40, every_seventh_lf(50000))},
    stream_case{"long_lines_of_lfs", {std::string(65534, '\n'), std::string(65534, '\n'), "z"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A full batch's write ends at a multiple of write_alignment in the file,
// here inside a block, as the LFs make each longer than 4,096 bytes; the rest
// of the whole blocks go when they are passed on, and the next full batch ends
// at a multiple again.
TEST_F(files, a_full_batch_ends_at_an_aligned_place_and_the_rest_follows)
{
    static text_lines out;
    ASSERT_TRUE(create_text(out, path("out.txt").c_str()));
    std::string written, line = every_seventh_lf(999);
    std::vector<char> text = padded_text(line);
    std::size_t passed = 0;  // the file's bytes after the last pass
    for (int batch = 0; batch < 2; ++batch) {
        std::size_t file_size = passed;
        while (file_size == passed) {
            ASSERT_LT(written.size(), 4 * batch_size) << "no batch written";
            ASSERT_EQ(put_line(out, text.data(), line.size()), 0);
            written += line + "\n";
            ASSERT_EQ(finish_writes(out.stream), 0);
            file_size = std::filesystem::file_size(path("out.txt"));
        }
        // Megabytes of text: compared whole, as a diff would take too long.
        std::string whole_blocks =
            expand(written.substr(0, written.size() / block_size * block_size));
        EXPECT_EQ(file_size % write_alignment, 0u) << "batch " << batch;
        ASSERT_LT(file_size, whole_blocks.size()) << "batch " << batch;
        EXPECT_TRUE(read_file(path("out.txt")) == whole_blocks.substr(0, file_size))
            << "batch " << batch;
        ASSERT_EQ(pass_ready(out.stream), 0);
        ASSERT_EQ(finish_writes(out.stream), 0);
        EXPECT_EQ(std::filesystem::file_size(path("out.txt")), whole_blocks.size())
            << "passed on after batch " << batch;
        EXPECT_TRUE(read_file(path("out.txt")) == whole_blocks)
            << "passed on after batch " << batch;
        passed = whole_blocks.size();
    }
    ASSERT_EQ(close_output(out.stream), 0);
    EXPECT_TRUE(read_file(path("out.txt")) == expand(written));
}

// Records of every length around a short copy's, with an LF or a NUL in some,
// over many blocks and reads of every size and up to the end of the data,
// converted by recflat's own loop: every line and every block's end is as
// write_line would have them. The record file is a pipe fed piece by piece;
// each time the loop would wait for the next piece, the whole blocks so far
// are written, as recflat writes them, and the file's size taken.
TEST_F(files, short_lines_in_their_own_loop_are_as_any_line)
{
    std::vector<std::string> texts;
    std::string written;
    std::vector<std::size_t> written_after;  // the text's bytes after each line
    for (std::size_t round = 0; texts.size() < 40000; ++round)
        for (std::size_t size = 1; size <= short_copy + 1; ++size) {
            std::string text(size, 'a' + round % 26);
            if ((round + size) % 3 == 0)
                text[(round * 7) % size] = '\n';
            if ((round + size) % 11 == 0)
                text[(round * 5) % size] = '\0';
            texts.push_back(text);
            written += text.substr(0, text.find('\0')) + "\n";
            written_after.push_back(written.size());
        }
    // A length of 0 ends the data, however much follows.
    std::string record_file = records(texts) + "\x00\x00"s + records(texts);
    int data[2], taken[2];
    ASSERT_EQ(pipe(data), 0);
    ASSERT_EQ(pipe(taken), 0);
    // Pieces that fit in the pipe, so that each is there whole when it is read.
    std::thread feeder([&] {
        const std::size_t pieces[] = {1, 2, 3, 100, 4095, 4097, 30001, 60000};
        char ready;
        for (std::size_t at = 0, n = 0; at < record_file.size() && read(taken[0], &ready, 1) == 1; ++n) {
            std::size_t piece = std::min(pieces[n % std::size(pieces)], record_file.size() - at);
            if (write(data[1], record_file.data() + at, piece) != static_cast<ssize_t>(piece))
                break;
            at += piece;
        }
        close(data[1]);
    });
    static input_stream in;
    static text_lines out;
    static int next_piece;
    static std::int64_t lines;
    static std::vector<std::pair<std::int64_t, std::size_t>> sizes;  // lines, the file's bytes
    next_piece = taken[1];
    lines = 0;
    sizes.clear();
    ASSERT_TRUE(open_input(in, ("/dev/fd/" + std::to_string(data[0])).c_str()));
    ASSERT_TRUE(create_text(out, path("out.txt").c_str()));
    in.before_waiting = [](void*) {
        write_ready(out.stream);
        sizes.emplace_back(lines, std::filesystem::file_size(std::filesystem::path("/proc/self/fd") /
                                                             std::to_string(out.stream.file)));
        ASSERT_EQ(write(next_piece, "", 1), 1);
    };
    convert(in, out, lines, {layout_kind::be16, 0}, nullptr);
    close(taken[1]);
    feeder.join();
    close(taken[0]);
    close(data[0]);
    EXPECT_EQ(lines, static_cast<std::int64_t>(texts.size()));
    EXPECT_GT(sizes.size(), 100u);
    // The blocks end where a stream that writes each as it fills ends them:
    // every LF in them stored as CR LF.
    std::vector<std::size_t> lfs_before(written.size() + 1, 0);
    for (std::size_t i = 0; i < written.size(); ++i)
        lfs_before[i + 1] = lfs_before[i] + (written[i] == '\n');
    for (auto [lines_then, file_size] : sizes) {
        std::size_t whole = lines_then == 0 ? 0 : written_after[lines_then - 1] / block_size * block_size;
        ASSERT_EQ(file_size, whole + lfs_before[whole]) << "after " << lines_then << " lines";
    }
    EXPECT_EQ(close_output(out.stream), 0);
    EXPECT_EQ(close_input(in), 0);
    // Too long for a diff: where they part.
    std::string file = read_file(path("out.txt")), expected = expand(written);
    auto parted = std::mismatch(file.begin(), file.end(), expected.begin(), expected.end());
    EXPECT_TRUE(file == expected) << "the text parts at byte " << parted.first - file.begin();
}

#ifdef F_GETPIPE_SZ
TEST(output_stream, a_pipe_as_the_text_file_holds_a_batch)
{
    // An ordinary user's pipe grows only as far as the system allows.
    long most = std::atol(read_file("/proc/sys/fs/pipe-max-size").c_str());
    if (geteuid() != 0 && most < (1 << 20))
        GTEST_SKIP() << "this system lets a user's pipe hold " << most << " bytes (pipe-max-size)";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    static output_stream out;
    ASSERT_TRUE(create_output(out, ("/dev/fd/" + std::to_string(ends[1])).c_str()));
    EXPECT_GE(fcntl(ends[0], F_GETPIPE_SZ), 1 << 20);
    close_output(out);
    close(ends[0]);
    close(ends[1]);
}
#endif

// Under qemu-user, where the other Linux targets' tests run, the mappings are
// the emulator's, so this is shown on x86-64.
#if defined(__linux__) && defined(__x86_64__)
// A number that /proc/self/smaps gives for the mapping that holds the
// address (AnonHugePages: the KiB of large pages behind it; THPeligible: 1
// where it may have them); 0 where it gives none.
long of_mapping(const void* address, const char* field)
{
    std::ifstream maps("/proc/self/smaps");
    auto at = reinterpret_cast<unsigned long>(address);
    bool inside = false;
    std::string format = std::string(field) + ": %ld";
    for (std::string line; std::getline(maps, line);) {
        unsigned long from, to;
        long value;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2)
            inside = from <= at && at < to;
        else if (inside && std::sscanf(line.c_str(), format.c_str(), &value) == 1)
            return value;
    }
    return 0;
}

// A record file larger than one read, and its text, go through buffers that
// large pages back: a fault for each 2 MiB, not for each 4 KiB.
TEST_F(files, a_long_record_file_and_its_text_go_through_large_pages)
{
    std::string mode = read_file("/sys/kernel/mm/transparent_hugepage/enabled");
    if (mode.empty() || mode.find("[never]") != std::string::npos)
        GTEST_SKIP() << "this system gives no large pages";
    write_file(path("in.rec"), records(std::vector<std::string>(40000, std::string(100, 'a'))));
    static input_stream in;
    static text_lines out;
    ASSERT_TRUE(open_input(in, path("in.rec").c_str()));
    ASSERT_TRUE(create_text(out, path("out.txt").c_str()));
    use_large_pages(out.stream);
    for (record_text record; read_record(in, record);)
        ASSERT_EQ(put_line(out, record.text, record.text_len), 0);
    // Both ask for large pages; whether the system had 2 MiB free to give
    // is its own affair.
    EXPECT_EQ(of_mapping(in.buffer, "THPeligible"), 1);
    EXPECT_EQ(of_mapping(out.stream.batch, "THPeligible"), 1);
    long given = std::min(of_mapping(in.buffer, "AnonHugePages"), of_mapping(out.stream.batch, "AnonHugePages"));
    EXPECT_EQ(close_output(out.stream), 0);
    EXPECT_EQ(close_input(in), 0);
    if (given < 2048 && !HasFailure())
        GTEST_SKIP() << "the system gave no 2 MiB page to both buffers, which asked for them";
}
#endif

using scan = std::size_t (*)(char*, const char*, std::size_t);

// Each byte that stops a line, or that a scan may take for a stop at first, at
// every offset of the first 48, in texts that end with the byte or run on past
// it, read from a buffer with just the padding after the text: every scan of
// the build stops at NUL and LF only, and copies every byte before the stop.
TEST(line_scan, stops_at_nul_and_lf_only_at_every_offset)
{
    std::vector<std::pair<const char*, scan>> scans = {{"words", copy_plain_words}};
#ifdef RECFLAT_SSE2_SCAN
    scans.emplace_back("sse2", copy_plain_sse2);
#endif
    for (auto [name, copy] : scans)
        for (char stop : {'\0', '\n', '\x02', '\x08', '\x8b', '\xff'})
            for (std::size_t at = 0; at < 48; ++at)
                for (std::size_t tail : {0, 1, 40}) {
                    std::string line(at + 1 + tail, 'a');
                    line[at] = stop;
                    std::vector<char> text = padded_text(line);
                    std::vector<char> to(line.size() + scan_padding, '-');
                    std::size_t expected = stop == '\0' || stop == '\n' ? at : line.size();
                    std::size_t plain = copy(to.data(), text.data(), line.size());
                    ASSERT_EQ(plain, expected)
                        << name << ": byte " << int(stop) << " at " << at << ", " << tail << " after";
                    ASSERT_EQ(std::string(to.data(), plain), std::string(text.data(), plain))
                        << name << ": byte " << int(stop) << " at " << at;
                }
}

using short_scan = std::size_t (*)(char*, const char*, std::size_t);

// The short copies: every size they take, with each stop byte at every offset
// of the piece, before the text's end or past it, read from a buffer with just
// the room they are given after the text: each stops at the first NUL or LF
// before the end, and copies every byte before where it stops.
TEST(line_scan, short_copies_stop_at_nul_and_lf_before_the_end_only)
{
    std::vector<std::pair<const char*, short_scan>> scans = {{"words", copy_short_words}};
#ifdef RECFLAT_SSE2_SCAN
    scans.emplace_back("sse2", copy_short_sse2);
#endif
#ifdef RECFLAT_WITH_AVX2
    if (avx2_available())
        scans.emplace_back("avx2", avx2_scan::copy_short);
#endif
    for (auto [name, copy] : scans)
        for (char stop : {'\0', '\n', '\x02', '\x08', '\x8b', '\xff'})
            for (std::size_t size = 0; size < short_copy; ++size)
                for (std::size_t at = 0; at < short_copy; ++at) {
                    std::vector<char> text(size + short_copy, 'a');
                    text[at] = stop;
                    std::vector<char> to(size + short_copy, '-');
                    bool stops = (stop == '\0' || stop == '\n') && at < size;
                    std::size_t plain = copy(to.data(), text.data(), size);
                    // Without a stop before the end, any offset from the end on.
                    if (stops)
                        ASSERT_EQ(plain, at) << name << ": byte " << int(stop) << " at " << at;
                    else
                        ASSERT_GE(plain, size)
                            << name << ": byte " << int(stop) << " at " << at << " of " << size;
                    plain = std::min(plain, size);
                    ASSERT_EQ(std::string(to.data(), plain), std::string(text.data(), plain))
                        << name << ": byte " << int(stop) << " at " << at << " of " << size;
                }
}

// The short decoders of every kernel the processor runs, against the page's
// own decoding byte by byte, and whether they say each byte decoded into one:
// every short size, with a byte that decodes into three (IBM1140's 0x9F is
// the euro sign; IBM273's 0x9F, a currency sign, into two) at every offset,
// or two such bytes, or none, among letters alone or with every byte value in
// turn (most of them decode into two; in IBM1160, Thai, most into three, and
// in IBM1025, Cyrillic, into two beyond U+00FF), read from a buffer with just
// the short copy's reach after the text, which holds more of them that must
// not count.
TEST(line_scan, short_decoders_decode_as_the_page_does)
{
    std::vector<std::pair<const char*, short_decoder>> decoders = {{"words", decode_short_words}};
#ifdef RECFLAT_WITH_AVX2
    if (avx2_available())
        decoders.emplace_back("avx2", avx2_scan::decode_short);
    if (avx2_available() && avx512_available())
        decoders.emplace_back("avx512", avx512_scan::decode_short);
#endif
    for (const char* page_name : {"IBM1140", "IBM273", "IBM1160", "IBM1025"}) {
        const code_page* page = nullptr;
        ASSERT_TRUE(encoding_named(page_name, page));
        static one_byte_table filled;
        const one_byte_table& table = one_byte_table_of(*page, filled);
        for (auto [name, decode_short] : decoders)
        for (std::size_t size = 0; size < short_copy; ++size)
            for (int wide_at = -1; wide_at < int(size); ++wide_at)
                for (const char* wide : {"\x9f", "\x9f\x9f", "\x41"})
                for (bool every_byte : {false, true}) {
                    std::string text(size, '\xc1');  // EBCDIC A
                    for (std::size_t at = 0; at < short_copy; ++at)
                        text += "\x9f\x25\x00"[at % 3];  // more of them, which don't count
                    for (std::size_t at = 0; every_byte && at < size; at += 7)
                        text[at] = static_cast<char>(at * 37 + size);  // each value at some size
                    if (wide_at >= 0)
                        text.replace(wide_at, std::min(std::strlen(wide), size - wide_at), wide,
                                     std::min(std::strlen(wide), size - wide_at));
                    std::vector<char> expected(3 * size + 1), to(3 * size + 32 + scan_padding, '-');
                    expected.resize(decode(*page, text.data(), size, expected.data()));
                    std::size_t decoded = size;
                    bool one_byte_each = decode_short(to.data(), text.data(), decoded, table);
                    ASSERT_EQ(std::string(to.data(), decoded), std::string(expected.begin(), expected.end()))
                        << name << ", " << page_name << ": " << size << " bytes, " << wide << " at " << wide_at
                        << (every_byte ? ", every byte value" : "");
                    ASSERT_EQ(one_byte_each, expected.size() == size) << name << ", " << page_name << ": " << size << " bytes";
                }
    }
}

// The way back's vector encoders, against the encoding a character at a time:
// over random text of ASCII, the page's characters of two bytes of UTF-8,
// characters it lacks or that take three bytes, bytes that are no UTF-8, LFs
// and NULs, from every offset, each piece stores what encode stores of the
// bytes it took (so that it never cuts a character), and stops only at its
// limit, an LF, or a byte from 0x80 (which the loop encodes alone).
TEST(line_scan, vector_encoders_encode_as_the_page_does)
{
    using encoder = std::size_t (*)(char*, const char*, std::size_t, std::size_t&, const page_encoding&);
    std::vector<std::pair<const char*, encoder>> encoders;
#ifdef RECFLAT_WITH_AVX2
    if (avx2_available())
        encoders.emplace_back("avx2", avx2_scan::encode_piece);
    if (avx2_available() && avx512_available())
        encoders.emplace_back("avx512", avx512_scan::encode_piece);
#endif
    if (encoders.empty())
        GTEST_SKIP() << "this processor has no vector encoder of the way back";
    const std::vector<std::string> pieces = {"a", "Z", " ", "\n", std::string(1, '\0'), "\r", "\xc3\xa4", "\xc3\x9f",
                                             "\xc2\xa0", "\xc2\xa4", "\xe2\x82\xac", "\xe4\xb8\xad", "\xc3",
                                             "\xa4", "\xc0\x80", "\xff", "\xc3\xc3\xa4"};
    std::uint32_t state = 11;
    auto next = [&](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    for (const char* page_name : {"IBM037", "IBM273", "IBM1140", "ISO-8859-1"}) {
        const code_page* page = nullptr;
        ASSERT_TRUE(encoding_named(page_name, page));
        static page_encoding filled;
        const page_encoding& encoding = page_encoding_of(*page, filled);
        for (int round = 0; round < 300; ++round) {
            std::string text;
            while (text.size() < 300)
                text += next(3) ? pieces[next(3)] : pieces[next(pieces.size())];
            std::string padded = text + std::string(scan_padding, '\xc3');
            for (auto [name, encode_piece] : encoders)
                for (std::size_t from = 0; from < 200; from += 1 + next(9)) {
                    std::size_t limit = next(100);
                    std::vector<char> to(limit + 64 + scan_padding);
                    std::size_t stored;
                    std::size_t taken = encode_piece(to.data(), padded.data() + from, limit, stored, encoding);
                    ASSERT_LE(taken, limit) << name;
                    std::vector<unsigned char> expected(taken + 1);
                    encode_fault fault;
                    std::ptrdiff_t encoded = encode(encoding, reinterpret_cast<const unsigned char*>(padded.data() + from),
                                                    taken, expected.data(), taken, fault);
                    ASSERT_EQ(encoded, static_cast<std::ptrdiff_t>(stored))
                        << name << ", " << page_name << ": from " << from << " of " << text;
                    ASSERT_EQ(std::string(to.data(), stored), std::string(expected.begin(), expected.begin() + stored))
                        << name << ", " << page_name;
                    auto stop = static_cast<unsigned char>(padded[from + taken]);
                    ASSERT_TRUE(taken == limit || stop == '\n' || stop >= 0x80)
                        << name << ", " << page_name << ": stopped at " << taken << " of " << limit;
                }
        }
    }
}

// The output stream knows no lines: it writes the bytes stored as they are,
// LFs and NULs too, and only as far as the writer has said they are ready. At
// any moment the file holds a beginning of the ready bytes; once they are
// passed on and written, all of them; after the close, everything stored.
// Units of every size up to a block, some left unready until the next, over
// several batches.
TEST_F(files, the_output_stream_writes_the_ready_bytes_as_they_are)
{
    static output_stream out;
    ASSERT_TRUE(create_output(out, path("out.bin").c_str()));
    std::string stored;
    std::size_t ready = 0;
    for (std::size_t unit = 0; stored.size() < 3 * batch_size; ++unit) {
        std::string bytes(1 + unit * 7919 % (most_unready / 2), static_cast<char>(unit));
        bytes[unit % bytes.size()] = '\n';
        std::memcpy(out.at, bytes.data(), bytes.size());
        out.at += bytes.size();
        stored += bytes;
        if (unit % 5 != 4) {
            ASSERT_TRUE(ready_up_to(out, out.at));
            ready = stored.size();
        }
        if (unit % 25 != 0)
            continue;
        std::string file = read_file(path("out.bin"));
        ASSERT_LE(file.size(), ready) << "after unit " << unit;
        ASSERT_TRUE(file == stored.substr(0, file.size())) << "after unit " << unit;
        if (unit % 50 == 0) {
            ASSERT_EQ(pass_ready(out), 0);
            ASSERT_EQ(finish_writes(out), 0);
            ASSERT_TRUE(read_file(path("out.bin")) == stored.substr(0, ready)) << "passed on after unit " << unit;
        }
    }
    ASSERT_EQ(close_output(out), 0);
    EXPECT_TRUE(read_file(path("out.bin")) == stored);
}

TEST_F(files, a_full_disk_fails_the_write_of_whole_blocks_or_the_close)
{
    static text_lines out;
    ASSERT_TRUE(create_text(out, "/dev/full"));
    std::vector<char> text = padded_text("short");
    EXPECT_EQ(put_line(out, text.data(), 5), 0) << "nothing is written before a block fills";
    EXPECT_EQ(pass_ready(out.stream), 0) << "no whole block to write";
    EXPECT_EQ(close_output(out.stream), -1);

    ASSERT_TRUE(create_text(out, "/dev/full"));
    std::vector<char> block = padded_text(std::string(block_size - 1, 'a'));
    EXPECT_EQ(put_line(out, block.data(), block_size - 1), 0) << "the stream holds the block";
    EXPECT_TRUE(pass_ready(out.stream) != 0 || finish_writes(out.stream) != 0);
    EXPECT_TRUE(write_failed(out.stream));
    close_output(out.stream);

    // A write that fails in the background shows at a later pass, even one
    // with no whole block to write, and the stream stays failed.
    ASSERT_TRUE(create_text(out, "/dev/full"));
    EXPECT_EQ(put_line(out, block.data(), block_size - 1), 0);
    int passed = pass_ready(out.stream);
    for (int tries = 0; passed == 0 && tries < 10000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        passed = pass_ready(out.stream);
    }
    EXPECT_EQ(passed, -1);
    EXPECT_TRUE(write_failed(out.stream));
    EXPECT_EQ(finish_writes(out.stream), -1);
    close_output(out.stream);

    // However many blocks the stream holds, a failed write shows by the time
    // its blocks are passed on and written.
    ASSERT_TRUE(create_text(out, "/dev/full"));
    std::vector<char> line = padded_text(std::string(1000, 'a'));
    bool failed = false;
    for (int i = 0; i < 10000 && !failed; ++i)
        failed = put_line(out, line.data(), 1000) != 0;
    EXPECT_TRUE(failed || pass_ready(out.stream) != 0 || finish_writes(out.stream) != 0);
    EXPECT_TRUE(write_failed(out.stream));
    close_output(out.stream);
}

// A character's UTF-8 as a page's table holds it, read back into its code
// point here, apart from the program's reading of it.
std::uint32_t code_point(const unsigned char* utf8)
{
    switch (utf8[3]) {
    case 1: return utf8[0];
    case 2: return (utf8[0] & 0x1Fu) << 6 | (utf8[1] & 0x3Fu);
    default: return (utf8[0] & 0x0Fu) << 12 | (utf8[1] & 0x3Fu) << 6 | (utf8[2] & 0x3Fu);
    }
}

// The way back is the exact inverse of decoding only where every byte a page
// defines is a character of its own, with a byte of its own and no other
// character with one. Three pages leave bytes undefined, as iconv has them
// (IBM424 39, IBM875 7, IBM4971 5): those are no character's. IBM1160 decodes
// four pairs of bytes into the same character, each of which encodes into the
// byte iconv -t IBM1160 gives it; no other page has such a pair.
TEST(code_pages, every_page_decodes_into_characters_that_encode_back)
{
    const std::map<std::string, std::vector<int>> undefined = {
        {"IBM424", {0x70, 0x72, 0x73, 0x75, 0x76, 0x77, 0x80, 0x8C, 0x8D, 0x8E, 0x8F, 0x9A, 0x9B,
                    0x9C, 0x9E, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xDB,
                    0xDC, 0xDD, 0xDE, 0xDF, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xFB, 0xFC, 0xFD, 0xFE}},
        {"IBM875", {0x6A, 0xDC, 0xE1, 0xEC, 0xED, 0xFC, 0xFD}},
        {"IBM4971", {0xDC, 0xE1, 0xEC, 0xED, 0xFD}}};
    // The two bytes of each, and the one iconv encodes it into.
    const std::map<std::string, std::vector<std::array<int, 3>>> shared = {
        {"IBM1160", {{0x51, 0xED, 0xED}, {0xCA, 0xEE, 0xEE}, {0xE1, 0xEF, 0xEF}, {0xFA, 0xFD, 0xFA}}}};
    for (std::size_t at = 0; at < code_page_count; ++at) {
        const code_page& page = code_pages[at];
        static page_encoding filled;
        const page_encoding& encoding = page_encoding_of(page, filled);
        std::vector<int> none = undefined.count(page.name) ? undefined.at(page.name) : std::vector<int>{};
        std::vector<std::array<int, 3>> pairs = shared.count(page.name) ? shared.at(page.name)
                                                                          : std::vector<std::array<int, 3>>{};
        EXPECT_EQ(page.leaves_undefined, !none.empty()) << page.name;
        std::vector<std::uint32_t> characters;
        for (int byte = 0; byte < 256; ++byte) {
            bool defined = std::find(none.begin(), none.end(), byte) == none.end();
            ASSERT_EQ(page.utf8[byte][3] != 0, defined) << page.name << ", byte " << byte;
            if (!defined)
                continue;
            std::uint32_t character = code_point(page.utf8[byte]);
            ASSERT_LT(character, 0x10000u) << page.name << ", byte " << byte;
            characters.push_back(character);
            int back = byte;
            for (const auto& [first, second, chosen] : pairs)
                if (byte == first || byte == second)
                    back = chosen;
            EXPECT_EQ(encoding.byte_of[character], back) << page.name << ": U+" << std::hex << character;
        }
        for (const auto& [first, second, chosen] : pairs)
            EXPECT_EQ(code_point(page.utf8[first]), code_point(page.utf8[second])) << page.name;
        std::sort(characters.begin(), characters.end());
        std::size_t distinct = std::unique(characters.begin(), characters.end()) - characters.begin();
        EXPECT_EQ(distinct, 256 - none.size() - pairs.size()) << page.name;
        EXPECT_EQ(std::count_if(std::begin(encoding.byte_of), std::end(encoding.byte_of),
                                [](std::int16_t byte) { return byte >= 0; }),
                  static_cast<std::ptrdiff_t>(distinct))
            << page.name << ": only its own characters have a byte";
    }
}

struct encode_case {
    const char* name;
    const char* page;
    std::string text;  // UTF-8, or not
    std::size_t limit;
    std::ptrdiff_t result;
    std::string bytes;        // encoded, where it succeeds
    std::size_t at = 0;       // a fault's
    std::string wrong = "";   // bytes that are no UTF-8, where they stopped it
    std::uint32_t character = 0;  // the character the page lacks, where it stopped it
};

void PrintTo(const encode_case& c, std::ostream* os)
{
    *os << c.name;
}

class encode_test : public ::testing::TestWithParam<encode_case> {};

TEST_P(encode_test, encodes_or_finds_the_fault)
{
    const encode_case& c = GetParam();
    const code_page* page = nullptr;
    ASSERT_TRUE(encoding_named(c.page, page));
    static page_encoding filled;
    const page_encoding& encoding = page_encoding_of(*page, filled);
    std::vector<unsigned char> text(c.text.begin(), c.text.end()), to(c.limit + 1, 0xEE);
    encode_fault fault{};
    std::ptrdiff_t result = encode(encoding, text.data(), text.size(), to.data(), c.limit, fault);
    ASSERT_EQ(result, c.result);
    if (result >= 0) {
        if (static_cast<std::size_t>(result) <= c.limit) {
            EXPECT_EQ(std::string(to.begin(), to.begin() + result), c.bytes);
        }
        return;
    }
    EXPECT_EQ(fault.at, c.at);
    EXPECT_EQ(fault.not_utf8, !c.wrong.empty());
    if (fault.not_utf8) {
        ASSERT_LE(fault.size, 4u);
        EXPECT_EQ(std::string(fault.bytes, fault.bytes + fault.size), c.wrong);
    } else {
        EXPECT_EQ(fault.character, c.character);
    }
}

const std::string forty(40, 'a');

INSTANTIATE_TEST_SUITE_P(encode, encode_test, ::testing::Values(
    encode_case{"empty", "IBM037", "", 10, 0, ""},
    encode_case{"ascii_and_two_bytes", "IBM037", "A\xC3\xA9z", 10, 3, "\xC1\x51\xA9"},
    encode_case{"three_bytes", "IBM1140", "\xE2\x82\xAC", 10, 1, "\x9F"},
    encode_case{"eight_at_a_time_and_after", "IBM037", "ABCDEFGHIJ", 10, 10, "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1"},
    encode_case{"nul_and_control_bytes", "IBM037", "\x00\x0A\x0D\x7F"s, 10, 4, "\x00\x25\x0D\x07"s},
    encode_case{"latin1_upper_half", "ISO-8859-1", "\xC2\x80\xC3\xBF", 10, 2, "\x80\xFF"},
    // No UTF-8: the lead and the bytes that could still have followed it.
    encode_case{"overlong_two_bytes", "IBM037", "ab\xC0\x80", 10, -1, "", 2, "\xC0"},
    encode_case{"overlong_c1", "IBM037", "\xC1\xBF", 10, -1, "", 0, "\xC1"},
    encode_case{"overlong_three_bytes", "IBM037", "\xE0\x80\xAF", 10, -1, "", 0, "\xE0"},
    encode_case{"overlong_four_bytes", "IBM037", "\xF0\x8F\xBF\xBF", 10, -1, "", 0, "\xF0"},
    encode_case{"surrogate", "IBM037", "x\xED\xA0\x80", 10, -1, "", 1, "\xED"},
    encode_case{"low_surrogate", "IBM037", "\xED\xBF\xBF", 10, -1, "", 0, "\xED"},
    encode_case{"beyond_10ffff", "IBM037", "\xF4\x90\x80\x80", 10, -1, "", 0, "\xF4"},
    encode_case{"lead_f5", "IBM037", "\xF5\x80\x80\x80", 10, -1, "", 0, "\xF5"},
    encode_case{"byte_ff", "IBM037", "ABCDEFGHIJ\xFF", 20, -1, "", 10, "\xFF"},
    encode_case{"lone_continuation", "IBM037", "A\x80", 10, -1, "", 1, "\x80"},
    encode_case{"cut_at_the_end", "IBM037", "ab\xE2\x82", 10, -1, "", 2, "\xE2\x82"},
    encode_case{"cut_by_ascii", "IBM037", "\xF0\x9F\x98" "A", 10, -1, "", 0, "\xF0\x9F\x98"},
    encode_case{"cut_two_bytes", "IBM037", "\xC3", 10, -1, "", 0, "\xC3"},
    // UTF-8, but a character the page has no byte for.
    encode_case{"four_bytes", "IBM037", "ab\xF0\x9F\x98\x80", 10, -1, "", 2, "", 0x1F600},
    encode_case{"highest", "IBM037", "\xF4\x8F\xBF\xBF", 10, -1, "", 0, "", 0x10FFFF},
    encode_case{"three_bytes_lacking", "IBM037", "c\xE4\xB8\xAD", 10, -1, "", 1, "", 0x4E2D},
    encode_case{"euro_in_a_page_without", "IBM037", "\xE2\x82\xAC", 10, -1, "", 0, "", 0x20AC},
    encode_case{"currency_sign_replaced_by_euro", "IBM1140", "\xC2\xA4", 10, -1, "", 0, "", 0xA4},
    encode_case{"after_eight_at_a_time", "ISO-8859-1", "ABCDEFGH\xE2\x82\xAC", 10, -1, "", 8, "", 0x20AC},
    // The limit: as many characters encode; one more stops it, whatever
    // follows unread.
    encode_case{"at_the_limit", "IBM037", "\xC3\xA9\xC3\xA9\xC3\xA9", 3, 3, "\x51\x51\x51"},
    encode_case{"past_the_limit", "IBM037", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, 4, ""},
    encode_case{"past_a_limit_of_0", "IBM037", "A", 0, 1, ""},
    encode_case{"ascii_past_the_limit", "IBM037", forty, 39, 40, ""},
    encode_case{"ascii_at_the_limit", "IBM037", forty, 40, 40, std::string(40, '\x81')},
    encode_case{"no_utf8_after_the_limit", "IBM037", "ABCD\xFF", 3, 4, ""},
    encode_case{"lacking_after_the_limit", "IBM037", "ABCDEFGHIJ\xE4\xB8\xAD", 9, 10, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
