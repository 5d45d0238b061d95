// Runs the built program on record files and checks its exit status, standard
// output, standard error and the files it leaves. RECFLAT_COMMAND names the
// command that starts it (a Windows build under Wine, for one); the same table
// runs against every build.

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "records.h"
#include "temp_dir.h"

using namespace std::string_literals;

namespace {

std::string recflat_command()
{
    const char* command = std::getenv("RECFLAT_COMMAND");
    return command && *command ? command : RECFLAT_DEFAULT_COMMAND;
}

bool windows_build()
{
    std::string command = recflat_command();
    return command.size() > 4 && command.compare(command.size() - 4, 4, ".exe") == 0;
}

// Where the builds differ: standard output is a text stream on Windows. Standard
// error and the text file are the same bytes everywhere.
std::string stdout_line(const std::string& text)
{
    return text + (windows_build() ? "\r\n" : "\n");
}

std::string usage()
{
    return stdout_line("Usage: recflat in.ASCII out.TXT");
}

std::string done(long long count)
{
    return stdout_line("Done, " + std::to_string(count) + " lines converted");
}

// The line of a check is found in the source, so that moving code keeps the
// table true while a wrong line still fails it.
int check_line(const std::string& source, const std::string& text)
{
    std::ifstream file(RECFLAT_SOURCE_DIR "/"s + source);
    std::string line;
    int found = 0;
    for (int number = 1; std::getline(file, line); ++number)
        if (line.find("CHECK(") != std::string::npos &&
            line.find("\"" + text + "\");") != std::string::npos) {
            EXPECT_EQ(found, 0) << "check \"" << text << "\" twice in " << source;
            found = number;
        }
    EXPECT_NE(found, 0) << "no check \"" << text << "\" in " << source;
    return found;
}

std::string report(const std::string& text, const std::string& source)
{
    return "Assertion failed: " + text + ", file " + source + ", line " +
           std::to_string(check_line(source, text)) +
           "\r\n\r\nThis application has requested the Runtime to terminate it in an unusual way.\n"
           "Please contact the application's support team for more information.\r\n";
}

using file_state = std::pair<std::string, std::optional<std::string>>;  // absent: nullopt

struct run_case {
    const char* name;
    std::string input;  // the bytes of in.rec
    std::function<void(const std::string& dir)> setup;
    std::string line;  // the shell line; its word recflat starts the program
    int status;
    std::string out;
    std::string err;
    std::vector<file_state> files;  // what the run leaves
    // For what only POSIX has (/dev/stdin, file-size limits) or Wine can't
    // build (a process whose descriptors 1 and 2 are closed breaks Wine itself).
    bool posix_only = false;
    bool windows_only = false;  // the system's own path forms, its devices

};

void PrintTo(const run_case& c, std::ostream* os)
{
    *os << c.name;
}

class recflat_runs : public temp_dir {
protected:
    struct result {
        int status;
        std::string out;
        std::string err;
    };

    // Runs a bash line in the folder, its standard input /dev/null and its
    // output and errors collected; its word recflat starts the program.
    result run(std::string line, const std::string& command = recflat_command()) const
    {
        // Through pipes, the line's own streams are never a file that may be
        // one of recflat's (its lines go to a file only where that is proven
        // not to be so).
        if (capture_through_pipes)
            line = "{ { " + line + "\n} 2>&1 1>&3 3>&- | cat >.stderr; } 3>&1 | cat >.stdout";
        pid_t child = start(line, command, [this] {
            return capture_through_pipes || (std::freopen(".stdout", "w", stdout) && std::freopen(".stderr", "w", stderr));
        });
        return {wait_for(child, line), read_file(dir + "/.stdout"), read_file(dir + "/.stderr")};
    }
    // Where the files lie on another mount, its lines come through pipes.
    bool capture_through_pipes = false;

    // Runs the line with its standard error on a new terminal, and standard
    // output there too or collected: what the terminal was sent, and the
    // status and standard output.
    std::pair<std::string, result> run_on_terminal(const std::string& line,
                                                   bool output_too = false) const
    {
        int terminal, side;
        EXPECT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
        pid_t child = start(line, recflat_command(), [=] {
            ::close(terminal);
            return ::setsid() >= 0 && ::ioctl(side, TIOCSCTTY, 0) == 0 &&
                   (output_too ? ::dup2(side, 1) == 1 : !!std::freopen(".stdout", "w", stdout)) &&
                   ::dup2(side, 2) == 2 && ::close(side) == 0;
        });
        ::close(side);
        std::string sent;
        char part[4096];
        // The terminal reads as ended (EIO) once nothing has it open.
        for (ssize_t got; (got = ::read(terminal, part, sizeof part)) > 0;)
            sent.append(part, got);
        ::close(terminal);
        int status = wait_for(child, line);
        return {sent, {status, output_too ? "" : read_file(dir + "/.stdout"), ""}};
    }

private:
    // Starts the line in the folder with bash, its standard input /dev/null;
    // its word recflat starts the program. The line runs with signals at their
    // defaults, whatever this runner was given, and a pipeline fails when any
    // of its commands fails. redirect sets up the other streams in the child.
    template <typename redirect_streams>
    pid_t start(std::string line, const std::string& command, redirect_streams redirect) const
    {
        // The word, not a part of a path that happens to hold it.
        std::size_t at = 0;
        while (line.compare(at, 8, "recflat ") != 0 &&
               !(line.compare(at, 7, "recflat") == 0 && at + 7 == line.size()))
            at = line.find(' ', at) + 1;
        line.replace(at, 7, command);
        line = "set -o pipefail; " + line;
        pid_t child = ::fork();
        if (child == 0) {
            for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM})
                std::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::chdir(dir.c_str()) == 0 && std::freopen("/dev/null", "r", stdin) && redirect())
                ::execl("/bin/bash", "bash", "-c", line.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        return child;
    }

    static int wait_for(pid_t child, const std::string& line)
    {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << line << ": ended by signal " << WTERMSIG(status);
        return WEXITSTATUS(status);
    }
};

class end_to_end : public recflat_runs, public ::testing::WithParamInterface<run_case> {};

TEST_P(end_to_end, run)
{
    const run_case& c = GetParam();
    if (c.posix_only && windows_build())
        GTEST_SKIP() << "POSIX only";
    if (c.windows_only && !windows_build())
        GTEST_SKIP() << "Windows only";
    write_file(dir + "/in.rec", c.input);
    if (c.setup)
        c.setup(dir);

    result r = run(c.line);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    for (const auto& [name, content] : c.files) {
        struct stat status;
        bool exists = ::stat((dir + "/" + name).c_str(), &status) == 0;
        if (!content)
            EXPECT_FALSE(exists) << name << " exists";
        else if (!exists)
            ADD_FAILURE() << name << " is missing";
        else
            EXPECT_EQ(read_file(dir + "/" + name), *content) << name;
    }
}

const std::string longest(65534, 'x');
const std::string longest_odd(65533, 'y');

// Lines of 100 bytes with an LF inside each: 100 of them are 10,000 bytes
// written, of which the first two 4,096-byte blocks reach the file before a cut
// record fails.
std::vector<std::string> lines_of_100(int count)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(std::string(49, 'a' + i % 26) + "\n" + std::string(49, '0' + i % 10));
    return texts;
}
std::string lines(const std::vector<std::string>& texts)
{
    std::size_t size = 0;
    for (const std::string& text : texts)
        size += text.size() + 1;
    std::string written;
    written.reserve(size);
    for (const std::string& text : texts)
        written.append(text).append(1, '\n');
    return written;
}
std::string first_blocks(const std::vector<std::string>& texts, std::size_t blocks)
{
    return expand(lines(texts).substr(0, blocks * 4096));
}

void make_folder(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
}

const char* const plain = "recflat in.rec out.txt";
const std::string some_records = records({"AB", "CDE", "F"});

std::vector<run_case> conversions()
{
    return {
        {"empty", "", {}, plain, 0, done(0), "", {{"out.txt", ""}}},
        {"zero_length_word_ends_data", "\x00\x00\x00\x02" "AB"s, {}, plain, 0, done(0), "",
         {{"out.txt", ""}}},
        {"one_record", "\x00\x02" "AB"s, {}, plain, 0, done(1), "", {{"out.txt", "AB\r\n"}}},
        {"three_records", some_records, {}, plain, 0, done(3), "",
         {{"out.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"pad_bytes_dropped", "\x00\x01" "A\x00" "\x00\x01" "B\x7E"s, {}, plain, 0, done(2), "",
         {{"out.txt", "A\r\nB\r\n"}}},
        {"stray_last_byte", "\x00\x02" "AB\x00"s, {}, plain, 0, done(1), "",
         {{"out.txt", "AB\r\n"}}},
        {"control_bytes", records({"C\nD", "X\0Y"s, "\0Q"s, "A\r", "\x1a" "Z"}), {}, plain, 0,
         done(5), "", {{"out.txt", "C\r\nD\r\nX\r\n\r\nA\r\r\n\x1a" "Z\r\n"}}},
        {"longest_record", "\xFF\xFE"s + longest, {}, plain, 0, done(1), "",
         {{"out.txt", longest + "\r\n"}}},
        {"longest_odd_record", "\xFF\xFD"s + longest_odd + "!", {}, plain, 0, done(1), "",
         {{"out.txt", longest_odd + "\r\n"}}},
        {"existing_text_file_replaced", some_records,
         [](const std::string& dir) { write_file(dir + "/out.txt", std::string(100, '-')); },
         plain, 0, done(3), "", {{"out.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"text_cut_short", "\x00\x05" "AB"s, {}, plain, 3, "",
         report("result == len", "src/record_reader.cpp"), {{"out.txt", ""}}},
        {"pad_byte_missing", "\x00\x03" "ABC"s, {}, plain, 3, "",
         report("result == len", "src/record_reader.cpp"), {{"out.txt", ""}}},
        {"length_too_long", "\xFF\xFF"s + std::string(65536, 'z'), {}, plain, 3, "",
         report("len < (int) sizeof(input_line)-1", "src/record_reader.cpp"), {{"out.txt", ""}}},
        {"failure_keeps_whole_blocks", records(lines_of_100(100)) + "\x00\x10" "cut"s, {}, plain, 3,
         "", report("result == len", "src/record_reader.cpp"),
         {{"out.txt", first_blocks(lines_of_100(100), 2)}}},
        {"failure_keeps_more_blocks_than_are_held", records(lines_of_100(2000)) + "\x00\x10" "cut"s,
         {}, plain, 3, "", report("result == len", "src/record_reader.cpp"),
         {{"out.txt", first_blocks(lines_of_100(2000), 48)}}},
    };
}

INSTANTIATE_TEST_SUITE_P(conversions, end_to_end, ::testing::ValuesIn(conversions()),
                         [](const auto& info) { return std::string(info.param.name); });

// The other layouts' record files.
std::string le16(const std::vector<std::string>& texts)
{
    std::string file;
    for (const std::string& text : texts) {
        file += static_cast<char>(text.size() & 0xFF);
        file += static_cast<char>(text.size() >> 8);
        file += text + (text.size() % 2 ? "\x7E" : "");
    }
    return file;
}

std::string big_endian(std::size_t value, std::size_t bytes)
{
    std::string word;
    for (std::size_t at = bytes; at-- > 0;)
        word += static_cast<char>(value >> (8 * at) & 0xFF);
    return word;
}

std::string rdw(const std::vector<std::string>& texts)
{
    std::string file;
    for (const std::string& text : texts)
        file += big_endian(text.size() + 4, 2) + "\0\0"s + text;
    return file;
}

std::string vb_block(const std::string& records)
{
    return big_endian(records.size() + 4, 2) + "\0\0"s + records;
}

std::string option_line(const std::string& text)
{
    return stdout_line("recflat: " + text);
}

std::vector<run_case> layouts()
{
    auto with = [](const char* layout) { return "recflat --layout "s + layout + " in.rec out.txt"; };
    auto converts = [&](const char* name, const char* layout, std::string input, long long lines,
                        std::string text) {
        return run_case{name, input, {}, with(layout), 0, done(lines), "", {{"out.txt", text}}};
    };
    auto fails = [&](const char* name, const char* layout, std::string input, const char* check,
                     const char* source) {
        return run_case{name, input, {}, with(layout), 3, "", report(check, source), {{"out.txt", ""}}};
    };
    auto refused = [](const char* name, std::string line, std::string why) {
        return run_case{name, some_records, {}, line, 1, usage(), option_line(why), {{"out.txt", std::nullopt}}};
    };
    const std::string values = "be16, le16, rdw, vb, fixed:N (N from 1 to 65535)";
    // le16's 0xFFFF at the first word of a block and at its last.
    std::string skip_first = "\xFF\xFF"s + std::string(510, '?') + le16({"X"});
    std::string skip_last = le16({std::string(506, 'x'), ""}) + "\xFF\xFF"s + le16({"Y"});
    return {
        converts("le16_records", "le16", le16({"AB", "CDE", "F"}), 3, "AB\r\nCDE\r\nF\r\n"),
        converts("le16_count_of_0_is_an_empty_line", "le16", le16({"", "A"}), 2, "\r\nA\r\n"),
        converts("le16_nul_and_lf_are_bytes_of_the_line", "le16", le16({"A\0B\nC"s}), 1, "A\0B\r\nC\r\n"s),
        converts("le16_skip_at_a_block_s_first_word", "le16", skip_first, 1, "X\r\n"),
        converts("le16_skip_at_a_block_s_last_word", "le16", skip_last, 3,
                 std::string(506, 'x') + "\r\n\r\nY\r\n"),
        converts("le16_skip_past_the_end_of_the_file", "le16", le16({"A"}) + "\xFF\xFF" "abc"s, 1, "A\r\n"),
        converts("le16_record_across_a_block", "le16", le16({std::string(700, 'q')}), 1,
                 std::string(700, 'q') + "\r\n"),
        converts("le16_longest_count", "le16", le16({std::string(32767, 'L')}), 1,
                 std::string(32767, 'L') + "\r\n"),
        converts("le16_stray_last_byte", "le16", le16({"AB"}) + "\x01", 1, "AB\r\n"),
        fails("le16_count_too_large", "le16", "\x00\x80"s + std::string(32768, 'z'), "len <= 32767",
              "src/layout_le16.cpp"),
        fails("le16_record_cut_short", "le16", le16({"AB"}) + "\x05\x00" "AB"s, "result == len", "src/layouts.cpp"),
        converts("rdw_records", "rdw", rdw({"AB", "CDE", ""}), 3, "AB\r\nCDE\r\n\r\n"),
        converts("rdw_nul_and_lf_are_bytes_of_the_line", "rdw", rdw({"A\0B\nC"s}), 1, "A\0B\r\nC\r\n"s),
        converts("rdw_empty_file", "rdw", "", 0, ""),
        fails("rdw_length_below_4", "rdw", "\x00\x03\x00\x00"s, "len >= 4", "src/layout_rdw.cpp"),
        fails("rdw_four_zero_bytes_after_the_records", "rdw", rdw({"A"}) + "\0\0\0\0"s, "len >= 4",
              "src/layout_rdw.cpp"),
        fails("rdw_segment_of_a_spanned_record", "rdw", "\x00\x06\x01\x00" "AB"s, "spare == 0",
              "src/layout_rdw.cpp"),
        fails("rdw_record_cut_short", "rdw", "\x00\x08\x00\x00" "AB"s, "result == len", "src/layouts.cpp"),
        fails("rdw_descriptor_cut_short", "rdw", rdw({"A"}) + "\x00\x05"s, "result == len", "src/layouts.cpp"),
        converts("vb_blocks", "vb", vb_block(rdw({"AB", "C"})) + vb_block(rdw({"DEF"})), 3, "AB\r\nC\r\nDEF\r\n"),
        converts("vb_empty_block", "vb", vb_block("") + vb_block(rdw({"A"})), 1, "A\r\n"),
        converts("vb_extended_block_descriptor", "vb", "\x80\x00\x00\x0A"s + rdw({"AB"}), 1, "AB\r\n"),
        fails("vb_record_crosses_its_block", "vb", "\x00\x0A\x00\x00"s + rdw({"ABCD"}), "len <= block",
              "src/layout_rdw.cpp"),
        fails("vb_block_below_4", "vb", "\x00\x02\x00\x00"s, "block >= 4", "src/layout_rdw.cpp"),
        fails("vb_block_reserved_bytes", "vb", "\x00\x08\x00\x01"s + rdw({""}), "spare == 0", "src/layout_rdw.cpp"),
        fails("vb_block_cut_by_the_end", "vb", "\x00\x10\x00\x00"s + rdw({"AB"}), "result == len",
              "src/layouts.cpp"),
        fails("vb_bytes_after_the_last_block", "vb", vb_block(rdw({"A"})) + "\x00\x01"s, "result == len",
              "src/layouts.cpp"),
        converts("fixed_records", "fixed:4", "AB  CD  EF  ", 3, "AB\r\nCD\r\nEF\r\n"),
        converts("fixed_only_spaces_are_removed", "fixed:4", "A\t  A\0  "s, 2, "A\t\r\nA\0\r\n"s),
        converts("fixed_1", "fixed:1", "a b", 3, "a\r\n\r\nb\r\n"),
        fails("fixed_last_record_short", "fixed:4", "ABCDEF", "result == len", "src/layouts.cpp"),
        {"fixed_keeps_every_whole_record_before_a_short_one", std::string(8000, 'w') + "abc", {},
         with("fixed:8"), 3, "", report("result == len", "src/layouts.cpp"),
         {{"out.txt", first_blocks(std::vector<std::string>(1000, "wwwwwwww"), 2)}}},
        {"le16_through_the_standard_streams", le16({"AB", "C"}), {}, "cat in.rec | recflat --layout le16 - - >o.txt",
         0, "", done(2), {{"o.txt", "AB\r\nC\r\n"}}},
        {"le16_onto_the_record_file", le16({"AB"}), {}, "recflat --layout le16 in.rec ./in.rec", 3, "",
         report("out != in", "src/open_files.cpp"), {{"in.rec", le16({"AB"})}}},
        {"layout_value_after_an_equals_sign", le16({"AB"}), {}, "recflat --layout=le16 in.rec out.txt", 0,
         done(1), "", {{"out.txt", "AB\r\n"}}},
        {"be16_by_name_keeps_the_nul_rule", records({"A\0B"s}), {},
         "recflat --encoding bytes --layout be16 in.rec out.txt", 0, done(1), "", {{"out.txt", "A\r\n"}}},
        {"a_file_named_dash_after_options", le16({"AB"}),
         [](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/-").c_str()); },
         "recflat --layout le16 -- - o.txt", 0,
         done(1), "", {{"o.txt", "AB\r\n"}}},
        refused("unknown_layout", "recflat --layout le32 in.rec out.txt", "le32 is no layout: --layout takes " + values),
        refused("fixed_of_0", "recflat --layout fixed:0 in.rec out.txt", "fixed:0 is no layout: --layout takes " + values),
        refused("fixed_too_long", "recflat --layout=fixed:65536 in.rec out.txt",
                "fixed:65536 is no layout: --layout takes " + values),
        refused("unknown_encoding", "recflat --encoding KOI8-R in.rec out.txt",
                "KOI8-R is no encoding: --encoding takes bytes, IBM037, IBM273, IBM277, IBM278, IBM280, "
                "IBM284, IBM285, IBM297, IBM500, IBM871, IBM1047, IBM1140 to IBM1149 (each also as CP and "
                "its number), ISO-8859-1 (also LATIN1)"),
        refused("ibm_page_without_its_zero", "recflat --encoding IBM37 in.rec out.txt",
                "IBM37 is no encoding: --encoding takes bytes, IBM037, IBM273, IBM277, IBM278, IBM280, "
                "IBM284, IBM285, IBM297, IBM500, IBM871, IBM1047, IBM1140 to IBM1149 (each also as CP and "
                "its number), ISO-8859-1 (also LATIN1)"),
        refused("layout_given_twice", "recflat --layout le16 --layout=rdw in.rec out.txt",
                "--layout=rdw comes after the same option: each is given at most once"),
        refused("layout_without_a_value", "recflat --layout in.rec out.txt", "--layout needs a value: " + values),
        refused("unknown_option", "recflat --lay le16 in.rec out.txt",
                "--lay is no option: the options are --layout NAME, --encoding NAME and --"),
        // The middle of a long value gives way to a mark; the line stays whole.
        refused("a_long_value_is_cut_with_a_mark",
                "recflat --layout " + std::string(300, 'a') + std::string(300, 'b') + " in.rec out.txt",
                std::string(200, 'a') + "..." + std::string(200, 'b') + " is no layout: --layout takes " + values),
        refused("double_dash_before_an_option", "recflat -- --layout le16 in.rec out.txt",
                "-- comes last among the options, just before the two files"),
    };
}

INSTANTIATE_TEST_SUITE_P(layouts, end_to_end, ::testing::ValuesIn(layouts()),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<run_case> command_lines()
{
    const std::string kept = "kept";
    auto existing_text = [kept](const std::string& dir) { write_file(dir + "/out.txt", kept); };
    auto same_file = [](const char* name, const char* line,
                        std::function<void(const std::string&)> setup) {
        return run_case{name, some_records, setup, line, 3, "",
                        report("out != in", "src/open_files.cpp"), {{"in.rec", some_records}}};
    };
    return {
        {"no_arguments", "", {}, "recflat", 1, usage(), "", {}},
        {"one_argument", some_records, {}, "recflat in.rec", 1, usage(), "", {}},
        {"three_arguments", some_records, {}, "recflat in.rec out.txt more", 1, usage(), "",
         {{"out.txt", std::nullopt}, {"more", std::nullopt}}},
        {"record_file_missing", "", existing_text, "recflat missing.rec out.txt", 3, "",
         report("in", "src/open_files.cpp"), {{"out.txt", kept}}},
        {"record_file_is_a_folder", "",
         [=](const std::string& dir) { existing_text(dir); make_folder(dir + "/folder"); },
         "recflat folder out.txt", 3, "", report("in", "src/open_files.cpp"), {{"out.txt", kept}}},
        {"text_folder_missing", some_records, {}, "recflat in.rec nowhere/out.txt", 3, "",
         report("out", "src/open_files.cpp"), {}},
        {"text_file_is_a_folder", some_records,
         [](const std::string& dir) { make_folder(dir + "/out.txt"); }, plain, 3, "",
         report("out", "src/open_files.cpp"), {}},
        same_file("same_path", "recflat in.rec in.rec", {}),
        same_file("same_file_through_dotdot", "recflat in.rec sub/../in.rec",
                  [](const std::string& dir) { make_folder(dir + "/sub"); }),
        same_file("same_file_hard_link", "recflat in.rec linked.rec", [](const std::string& dir) {
            ASSERT_EQ(::link((dir + "/in.rec").c_str(), (dir + "/linked.rec").c_str()), 0);
        }),
        same_file("same_file_symbolic_link", "recflat in.rec link.rec", [](const std::string& dir) {
            ASSERT_EQ(::symlink("in.rec", (dir + "/link.rec").c_str()), 0);
        }),
        // A copy of the same name in another folder is another file.
        {"a_copy_under_its_name_in_another_folder_converts", some_records,
         [](const std::string& dir) {
             make_folder(dir + "/sub");
             ASSERT_EQ(std::system(("cp -p '" + dir + "/in.rec' '" + dir + "/sub/in.rec'").c_str()), 0);
         },
         "recflat in.rec sub/in.rec", 0, done(3), "", {{"sub/in.rec", "AB\r\nCDE\r\nF\r\n"}}},
        // Where files have identities, a copy with the record file's size and
        // time is another file.
        {"a_copy_keeping_the_time_is_another_file", some_records,
         [](const std::string& dir) {
             ASSERT_EQ(std::system(("cp -p '" + dir + "/in.rec' '" + dir + "/copy.txt'").c_str()), 0);
         },
         "recflat in.rec copy.txt", 0, done(3), "", {{"copy.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"paths_with_spaces", some_records,
         [](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/my records.rec").c_str()); },
         "recflat 'my records.rec' 'my text.txt'", 0, done(3), "",
         {{"my text.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"paths_in_other_scripts", some_records,
         [](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/записи.rec").c_str()); },
         "recflat 'записи.rec' '文本.txt'", 0, done(3), "", {{"文本.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"wildcards_left_as_they_are", some_records, {}, "recflat '*.rec' out.txt", 3, "",
         report("in", "src/open_files.cpp"), {{"out.txt", std::nullopt}}},
        {"record_file_from_a_pipe", some_records, {}, "cat in.rec | recflat /dev/stdin out.txt", 0,
         done(3), "", {{"out.txt", "AB\r\nCDE\r\nF\r\n"}}, true},
        {"read_error", "", {}, "recflat /proc/self/mem out.txt", 3, "",
         report("!ferror(in)", "src/record_reader.cpp"), {{"out.txt", ""}}},
        {"disk_full_at_close", some_records, {}, "recflat in.rec /dev/full", 3, "",
         report("fclose(out) == 0", "src/recflat.cpp"), {}},
        {"disk_full_at_first_block", records(lines_of_100(100)), {}, "recflat in.rec /dev/full", 3,
         "", report("result >= 0", "src/output_stream.cpp"), {}},
        {"standard_output_full", some_records, {}, "recflat in.rec out.txt >/dev/full", 3, "",
         report("!ferror(stdout)", "src/recflat.cpp"),
         {{"out.txt", "AB\r\nCDE\r\nF\r\n"}}},
    };
}

INSTANTIATE_TEST_SUITE_P(command_lines, end_to_end, ::testing::ValuesIn(command_lines()),
                         [](const auto& info) { return std::string(info.param.name); });

std::string help()
{
    std::string text;
    for (const char* line : {
             "Usage: recflat in.ASCII out.TXT",
             "Converts a record file (text records, each behind a 16-bit big-endian",
             "length and padded to an even size) into a text file with one CR LF line",
             "for each record, and prints how many lines it converted.",
             "",
             "  -           as either file: standard input, or standard output, whose",
             "              completion line then goes to standard error",
             "  --layout NAME",
             "              how the records lie: be16 (the default: a 16-bit big-endian",
             "              length, padded to even), le16 (a little-endian count, padded",
             "              to even; 0xFFFF skips to the next 512-byte block), rdw",
             "              (4-byte record descriptors), vb (rdw records in blocks behind",
             "              4-byte block descriptors), fixed:N (records of N bytes, N",
             "              from 1 to 65535, trailing spaces removed)",
             "  --encoding NAME",
             "              the records' text: bytes (the default, every byte as it is),",
             "              or a code page decoded into UTF-8: IBM037, IBM273, IBM277,",
             "              IBM278, IBM280, IBM284, IBM285, IBM297, IBM500, IBM871, IBM1047,",
             "              IBM1140 to IBM1149 (or CP and the number), ISO-8859-1 (LATIN1)",
             "  --          last before the two files: a file named - or --help is a file",
             "  --help      this summary",
             "  --version   the version and the licence",
             "",
             "Exit status: 0 when every record is converted and the text is on its",
             "device, 1 for a usage error, 3 when a check fails (its report goes to",
             "standard error). RECFLAT_PROGRESS=0 hides the progress line, and",
             "RECFLAT_SYNC=0 leaves the text in the system's cache."})
        text += stdout_line(line);
    return text + stdout_line(windows_build() ? "More: README.txt, which comes with recflat.exe."
                                              : "More: man recflat.");
}

// recflat in a pipeline: - names standard input as the record file and
// standard output as the text file, taken as they are, whatever they are;
// -- before the two files makes - a name; --help and --version alone.
std::vector<run_case> standard_streams()
{
    const std::string text = "AB\r\nCDE\r\nF\r\n";
    auto named = [](const char* name) {
        return [=](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/" + name).c_str()); };
    };
    auto existing_text = [](const std::string& dir) { write_file(dir + "/o.txt", "kept\n"); };
    return {
        {"record_file_from_a_pipe", some_records, {}, "cat in.rec | recflat - o.txt", 0, done(3), "",
         {{"o.txt", text}}},
        {"record_file_from_a_file", some_records, {}, "recflat - o.txt <in.rec", 0, done(3), "",
         {{"o.txt", text}}},
        {"text_file_into_a_pipe", some_records, {}, "recflat in.rec - | cat >o.txt", 0, "", done(3),
         {{"o.txt", text}}},
        {"both_in_a_pipeline", some_records, {}, "cat in.rec | recflat - - | cat >o.txt", 0, "",
         done(3), {{"o.txt", text}}},
        {"text_file_that_standard_output_empties", some_records, existing_text,
         "recflat in.rec - >o.txt", 0, "", done(3), {{"o.txt", text}}},
        {"text_file_that_standard_output_appends_to", some_records, existing_text,
         "recflat in.rec - >>o.txt", 0, "", done(3), {{"o.txt", "kept\n" + text}}},
        {"text_file_onto_the_record_file_is_refused", some_records, {}, "recflat in.rec - >>in.rec", 3,
         "", report("in != stdout", "src/open_files.cpp"), {{"in.rec", some_records}}},
        {"record_file_as_the_text_file_is_refused", some_records, {}, "recflat - - <in.rec >>in.rec",
         3, "", report("in != stdout", "src/open_files.cpp"), {{"in.rec", some_records}}},
        // The completion line goes nowhere rather than into the record file.
        {"completion_line_onto_the_record_file_is_not_written", some_records, {},
         "recflat in.rec - 2>>in.rec >o.txt", 0, "", "", {{"in.rec", some_records}, {"o.txt", text}}},
        {"completion_line_from_standard_input_onto_it_is_not_written", some_records, {},
         "recflat - - <in.rec 2>>in.rec >o.txt", 0, "", "", {{"in.rec", some_records}, {"o.txt", text}}},
        {"completion_line_beside_a_text_by_name_onto_the_record_file", some_records, {},
         "recflat in.rec /dev/stdout 2>>in.rec | cat >o.txt", 0, "", "",
         {{"in.rec", some_records}, {"o.txt", text}}, true},
        {"text_file_is_the_record_file_from_standard_input", some_records, {},
         "recflat - in.rec <in.rec", 3, "", report("out != in", "src/open_files.cpp"),
         {{"in.rec", some_records}}},
        {"standard_input_closed", some_records, {}, "recflat - o.txt <&-", 3, "",
         report("in", "src/open_files.cpp"), {{"o.txt", std::nullopt}}, true},
        {"standard_output_closed", some_records, {}, "recflat in.rec - >&-", 3, "",
         report("out", "src/open_files.cpp"), {}, true},
        {"a_file_named_dash_after_double_dash", some_records, named("-"), "recflat -- - o.txt", 0,
         done(3), "", {{"o.txt", text}}},
        {"a_file_named_dash_as_dot_slash", some_records, named("-"), "recflat ./- o.txt", 0, done(3),
         "", {{"o.txt", text}}},
        {"a_text_file_named_dash_after_double_dash", some_records, {}, "recflat -- in.rec -", 0,
         done(3), "", {{"-", text}}},
        {"a_file_named_like_an_option", some_records, named("-x.rec"), "recflat -x.rec o.txt", 0,
         done(3), "", {{"o.txt", text}}},
        {"help_beside_a_file_is_a_file", some_records, named("--help"), "recflat --help o.txt", 0,
         done(3), "", {{"o.txt", text}}},
        {"double_dash_and_one_file_are_two_files", some_records, {}, "recflat -- in.rec", 3, "",
         report("in", "src/open_files.cpp"), {{"in.rec", some_records}}},
        {"double_dash_and_three_files", some_records, {}, "recflat -- in.rec o.txt more", 1, usage(),
         option_line("-- comes last among the options, just before the two files"), {{"o.txt", std::nullopt}}},
        {"help", "", {}, "recflat --help", 0, help(), "", {}},
        {"version", "", {}, "recflat --version", 0,
         stdout_line("recflat 1.0.0") +
             stdout_line("MIT License, Copyright (c) 2026 the recflat authors; no warranty."),
         "", {}},
        {"version_into_a_full_output", "", {}, "recflat --version >/dev/full", 3, "",
         report("!ferror(stdout)", "src/recflat.cpp"), {}, true},
    };
}

INSTANTIATE_TEST_SUITE_P(standard_streams, end_to_end, ::testing::ValuesIn(standard_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

// Where recflat meets the operating system: standard streams that are the text
// file, closed descriptors, pipes nobody reads, a file-size limit, long names.
std::vector<run_case> surroundings()
{
    const std::string text = "AB\r\nCDE\r\nF\r\n";
    const std::string cut = records(lines_of_100(100)) + "\x00\x10" "cut"s;
    const std::string kept = "kept";
    auto existing_text = [kept](const std::string& dir) { write_file(dir + "/o.txt", kept); };
    // Standard output a pipe whose reader has gone before anything is written.
    const char* const nobody_reads = "mkfifo p && exec 4<>p 5>p 4<&- && recflat in.rec o.txt >&5";
    const std::string big = records(lines_of_100(20000));
    const std::string part(200, 'p');
    auto long_folders = [part](const std::string& dir) {
        make_folder(dir + "/" + part);
        make_folder(dir + "/" + part + "/" + part);
        std::rename((dir + "/in.rec").c_str(), (dir + "/" + part + "/in.rec").c_str());
    };
    // A producer that sends some records, then waits (10 s at the most) until
    // the text file holds their whole blocks before it sends the rest.
    const std::vector<std::string> first = lines_of_100(500), rest = lines_of_100(7);
    const std::string first_whole = first_blocks(first, lines(first).size() / 4096);
    auto slow_parts = [=](const std::string& dir) {
        write_file(dir + "/first.rec", records(first));
        write_file(dir + "/rest.rec", records(rest));
    };
    const std::string slow_producer =
        "{ cat first.rec; for i in $(seq 500); do"
        " [ \"$(stat -c %s o.txt 2>/dev/null || echo 0)\" -ge " + std::to_string(first_whole.size()) +
        " ] && break; sleep 0.02; done; cp o.txt seen.txt; cat rest.rec; }"
        " | recflat";
    // Both files two folders of 200 characters deep, named in one of the
    // system's own forms of a full path; Wine shows the root as drive Z:.
    auto long_path_in_form = [=](const char* name, const std::string& prefix) {
        char slash = prefix.back();
        auto path = [&](const std::string& file) {
            return "'" + prefix + "Z:'\"$d\"'" + slash + part + slash + part + slash + file + "'";
        };
        std::string folder = slash == '/' ? "d=$(pwd); " : "d=$(pwd | tr / '\\\\'); ";
        return run_case{name, some_records,
                        [=](const std::string& dir) {
                            long_folders(dir);
                            std::rename((dir + "/" + part + "/in.rec").c_str(),
                                        (dir + "/" + part + "/" + part + "/in.rec").c_str());
                        },
                        folder + "recflat " + path("in.rec") + " " + path("o.txt"), 0, done(3), "",
                        {{part + "/" + part + "/o.txt", text}}, false, true};
    };
    return {
        {"slow_pipe_lines_reach_the_file_before_it_waits", "", slow_parts, slow_producer + " /dev/stdin o.txt", 0,
         done(first.size() + rest.size()), "",
         {{"seen.txt", first_whole}, {"o.txt", expand(lines(first) + lines(rest))}}, true},
        {"slow_standard_input_lines_reach_the_file_before_it_waits", "", slow_parts,
         slow_producer + " - o.txt", 0, done(first.size() + rest.size()), "",
         {{"seen.txt", first_whole}, {"o.txt", expand(lines(first) + lines(rest))}}},
        {"text_file_is_standard_output", some_records, existing_text, "recflat in.rec o.txt >o.txt",
         3, "", report("out != stdout", "src/open_files.cpp"), {{"o.txt", ""}}},
        {"text_file_is_standard_output_appended", some_records, existing_text,
         "recflat in.rec o.txt >>o.txt", 3, "", report("out != stdout", "src/open_files.cpp"),
         {{"o.txt", kept}}},
        {"text_file_is_dev_stdout", some_records, existing_text, "recflat in.rec /dev/stdout >>o.txt",
         3, "", report("out != stdout", "src/open_files.cpp"), {{"o.txt", kept}}, true},
        // Nor does the text file that standard error writes to take a report.
        {"text_file_is_standard_error", some_records, existing_text, "recflat in.rec o.txt 2>>o.txt",
         3, "", "", {{"o.txt", kept}}},
        // Standard output or standard error that is the record file gets
        // nothing of recflat's: there a failed check says nothing.
        {"standard_output_is_the_record_file", some_records, {}, "recflat in.rec o.txt >>in.rec", 3,
         "", report("in != stdout", "src/open_files.cpp"),
         {{"in.rec", some_records}, {"o.txt", std::nullopt}}},
        {"standard_error_is_the_record_file", some_records, {}, "recflat in.rec o.txt 2>>in.rec", 0,
         done(3), "", {{"in.rec", some_records}, {"o.txt", text}}},
        {"standard_error_is_the_record_file_at_a_failed_check", cut, {},
         "recflat in.rec o.txt 2>>in.rec", 3, "", "",
         {{"in.rec", cut}, {"o.txt", first_blocks(lines_of_100(100), 2)}}},
        {"standard_output_and_error_are_the_record_file", some_records, {},
         "recflat in.rec o.txt >>in.rec 2>&1", 3, "", "",
         {{"in.rec", some_records}, {"o.txt", std::nullopt}}},
        // The text alone goes down the pipe; the completion line to standard
        // error.
        {"text_file_is_standard_output_a_pipe", some_records, {},
         "recflat in.rec /dev/stdout | cat >o.txt", 0, "", done(3), {{"o.txt", text}}, true},
        {"text_file_is_standard_output_a_fifo", some_records,
         [](const std::string& dir) { ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0); },
         "cat fifo >o.txt & recflat in.rec /dev/stdout >fifo; wait", 0, "", done(3),
         {{"o.txt", text}}, true},
        {"text_file_is_standard_output_the_null_device", some_records, {},
         "recflat in.rec /dev/stdout >/dev/null", 0, "", "", {}, true},
        {"standard_streams_closed", some_records, {}, "recflat in.rec o.txt <&- >&- 2>&-", 0, "", "",
         {{"o.txt", text}}, true},
        {"standard_streams_closed_at_a_failed_check", cut, {}, "recflat in.rec o.txt >&- 2>&-", 3, "",
         "", {{"o.txt", first_blocks(lines_of_100(100), 2)}}, true},
        {"text_file_a_pipe_nobody_reads", big, {}, "recflat in.rec /dev/stdout | head -c 10", 3,
         expand(lines(lines_of_100(1))).substr(0, 10), report("result >= 0", "src/output_stream.cpp"),
         {}, true},
        {"standard_output_a_pipe_nobody_reads", some_records, {}, nobody_reads, 3, "",
         report("!ferror(stdout)", "src/recflat.cpp"), {{"o.txt", text}}},
        {"file_size_limit", records(lines_of_100(2000)), {}, "ulimit -f 16 && recflat in.rec o.txt",
         3, "", report("result >= 0", "src/output_stream.cpp"),
         {{"o.txt", expand(lines(lines_of_100(2000))).substr(0, 16 * 1024)}}, true},
        {"file_size_limit_at_the_final_write_out", records(lines_of_100(30)), {},
         "ulimit -f 1 && recflat in.rec o.txt", 3, "", report("fclose(out) == 0", "src/recflat.cpp"),
         {{"o.txt", expand(lines(lines_of_100(30))).substr(0, 1024)}}, true},
        {"paths_over_300_characters", some_records, long_folders,
         "recflat " + part + "/in.rec " + part + "/" + part + "/o.txt", 0, done(3), "",
         {{part + "/" + part + "/o.txt", text}}},
        {"record_file_names_a_closed_standard_input", some_records, existing_text,
         "recflat /dev/stdin o.txt <&-", 3, "", report("in", "src/open_files.cpp"), {{"o.txt", kept}},
         true},
        {"record_file_names_closed_descriptor_0", some_records, existing_text,
         "recflat /dev/fd/0 o.txt <&-", 3, "", report("in", "src/open_files.cpp"), {{"o.txt", kept}},
         true},
        {"text_file_names_a_closed_standard_output", some_records, {}, "recflat in.rec /dev/stdout >&-",
         3, "", report("out", "src/open_files.cpp"), {{"in.rec", some_records}}, true},
        {"text_file_names_closed_descriptor_2", some_records, {}, "recflat in.rec /dev/fd/2 2>&-", 3,
         "", "", {{"in.rec", some_records}}, true},
        // Writing the text file can harm no record file that is a device.
        {"null_device_both_ways", "", {}, "recflat /dev/null /dev/null", 0, done(0), "", {}, true},
        {"zero_device_both_ways", "", {}, "recflat /dev/zero /dev/zero", 0, done(0), "", {}, true},
        // A terminal as both files, from script(1): it ends the input at once.
        {"terminal_both_ways", "", {},
         "t() { recflat /dev/stdin /dev/stdout; }; export -f t; SHELL=/bin/bash script -qec t /dev/null",
         0, "Done, 0 lines converted\r\n", "", {}, true},
        {"null_device_both_ways_on_windows", "", {}, "recflat NUL NUL", 0, done(0), "", {}, false,
         true},
        // The text file is opened once: a reader of a named pipe sees one writer.
        {"text_file_a_fifo_read_once", some_records,
         [](const std::string& dir) { ASSERT_EQ(::mkfifo((dir + "/p").c_str(), 0666), 0); },
         "{ cat p >got & } && recflat in.rec p && wait", 0, done(3), "", {{"got", text}}, true},
        // A write that fails while the producer has sent everything and waits
        // is reported then, not once more input comes.
        // The producer sends fewer records than one read takes, so that the
        // whole blocks go on only before recflat waits.
        {"text_file_a_pipe_nobody_reads_while_the_producer_waits", records(lines_of_100(500)), {},
         "{ cat in.rec; for i in $(seq 500); do [ -e ended ] && break; sleep 0.02; done;"
         " [ -e ended ] && echo before >producer.txt; }"
         " | { until [ -e gone ]; do sleep 0.01; done; recflat /dev/stdin /dev/stdout; s=$?;"
         " touch ended; exit $s; } | { exec <&-; touch gone; }",
         3, "", report("result >= 0", "src/output_stream.cpp"), {{"producer.txt", "before\n"}}, true},
        // The text, 150 KB, fits in the pipe, and the reader leaves while the
        // producer is idle: the wait ends then, not when the producer sends
        // more.
        {"text_file_a_pipe_whose_reader_leaves_while_the_producer_waits", records(lines_of_100(1500)), {},
         "{ cat in.rec; for i in $(seq 500); do [ -e ended ] && break; sleep 0.02; done;"
         " [ -e ended ] && echo before >producer.txt; }"
         " | { recflat /dev/stdin /dev/stdout; s=$?; touch ended; exit $s; } | head -c 10",
         3, expand(lines(lines_of_100(1))).substr(0, 10), report("result >= 0", "src/output_stream.cpp"),
         {{"producer.txt", "before\n"}}, true},
        long_path_in_form("long_path_literal", "\\\\?\\"),
        long_path_in_form("long_path_literal_with_forward_slashes", "//?/"),
        long_path_in_form("long_device_path", "\\\\.\\"),
        long_path_in_form("long_device_path_with_forward_slashes", "//./"),
        long_path_in_form("long_object_manager_path", "\\??\\"),
        {"paths_not_utf8", some_records,
         [](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/a\xff.rec").c_str()); },
         "recflat $'a\\xff.rec' $'b\\xfe.txt'", 0, done(3), "", {{"b\xfe.txt", text}}, true},
    };
}

INSTANTIATE_TEST_SUITE_P(surroundings, end_to_end, ::testing::ValuesIn(surroundings()),
                         [](const auto& info) { return std::string(info.param.name); });

// A small valid record file cut at every byte: each part converts the records
// it holds whole, or fails the check of the record it cuts and keeps the whole
// blocks written before. Under Wine, where a run is slow, the cuts near the
// ends of records and some inside them.
// Every byte of every code page decodes as iconv decodes it: a record of all
// 256 bytes, through recflat, against iconv's UTF-8 of them with each LF stored
// as CR LF. The pages go by their names in other cases, as CP and the number,
// and as LATIN1.
TEST_F(recflat_runs, every_code_page_decodes_as_iconv_does)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    write_file(dir + "/all.bin", all);
    write_file(dir + "/in.rec", rdw({all}));
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"IBM037", "ibm037"}, {"IBM273", "CP273"}, {"IBM277", "IBM277"}, {"IBM278", "cp278"},
        {"IBM280", "Ibm280"}, {"IBM284", "CP284"}, {"IBM285", "IBM285"}, {"IBM297", "cp297"},
        {"IBM500", "IBM500"}, {"IBM871", "CP871"}, {"IBM1047", "ibm1047"}, {"IBM1140", "CP1140"},
        {"IBM1141", "IBM1141"}, {"IBM1142", "cp1142"}, {"IBM1143", "IBM1143"}, {"IBM1144", "CP1144"},
        {"IBM1145", "ibm1145"}, {"IBM1146", "IBM1146"}, {"IBM1147", "Cp1147"}, {"IBM1148", "IBM1148"},
        {"IBM1149", "cp1149"}, {"ISO-8859-1", "latin1"}, {"ISO-8859-1", "ISO-8859-1"}};
    for (const auto& [page, named] : pages) {
        std::string iconv = "iconv -f " + page + " -t UTF-8 '" + dir + "/all.bin' >'" + dir + "/iconv.txt'";
        ASSERT_EQ(std::system(iconv.c_str()), 0) << iconv;
        result r = run("recflat --layout rdw --encoding " + named + " in.rec out.txt");
        EXPECT_EQ(r.status, 0) << named << ": " << r.err;
        EXPECT_EQ(r.out, done(1)) << named;
        EXPECT_TRUE(read_file(dir + "/out.txt") == expand(read_file(dir + "/iconv.txt") + "\n")) << named;
    }
}

// Random records of every layout but fixed, as bytes and decoded, against a
// model of the layouts and of iconv's decoding of each byte. The files are
// long, so that most records go through the conversion's quick loop: lines
// of every short length and some long ones, some with an LF or a NUL, some
// with bytes that decode into more than one. Then each file goes on into a
// record that fails a check with more records after it, which the quick loop
// must leave to the reader: the whole blocks before it are kept.
TEST_F(recflat_runs, random_records_of_every_layout_are_as_the_model_has_them)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    write_file(dir + "/all.bin", all);
    // Each byte's UTF-8, as iconv gives it; none for bytes.
    auto iconv_table = [&](const std::string& page) {
        std::string iconv = "iconv -f " + page + " -t UTF-8 '" + dir + "/all.bin' >'" + dir + "/iconv.txt'";
        EXPECT_EQ(std::system(iconv.c_str()), 0) << iconv;
        std::string utf8 = read_file(dir + "/iconv.txt");
        std::vector<std::string> table;
        for (std::size_t at = 0; at < utf8.size();) {
            auto lead = static_cast<unsigned char>(utf8[at]);
            std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            table.push_back(utf8.substr(at, size));
            at += size;
        }
        EXPECT_EQ(table.size(), 256u) << page;
        return table;
    };
    const std::vector<std::pair<std::string, std::vector<std::string>>> encodings = {
        {"bytes", {}}, {"IBM037", iconv_table("IBM037")}, {"ISO-8859-1", iconv_table("ISO-8859-1")}};

    std::uint32_t state = 7;
    auto next = [&](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    // Letters and spaces of both encodings, LF and NEL, and now and then any byte.
    const std::string common = "\x40\xC1\xC2\x81\x82\xF1 abcXYZ\n\x25\x15"s;
    std::vector<std::string> texts;
    for (std::size_t bytes = 0; bytes < 300000;) {
        std::size_t size = next(20) == 0 ? 130 + next(3000) : 1 + next(140);
        std::string text;
        for (std::size_t at = 0; at < size; ++at)
            text += next(200) == 0 ? static_cast<char>(next(256)) : common[next(common.size())];
        texts.push_back(text);
        bytes += size;
    }
    // vb: the records in blocks of up to 32 KiB.
    auto vb = [&](const std::vector<std::string>& records) {
        std::string file, block;
        for (const std::string& text : records) {
            std::string record = rdw({text});
            if (block.size() + record.size() > 32760) {
                file += vb_block(block);
                block.clear();
            }
            block += record;
        }
        return file + vb_block(block);
    };
    std::string more = rdw({"after", "the", "fault"});
    struct layout_case {
        const char* layout;
        std::string file;     // the texts' records
        std::string fault;    // a record that fails, and more after it
        const char* check;
        const char* source;
    };
    const std::vector<layout_case> layouts = {
        {"be16", records(texts), "\xFF\xFF"s + std::string(300, 'x'), "len < (int) sizeof(input_line)-1",
         "src/record_reader.cpp"},
        {"le16", le16(texts), "\x40\x9C"s + std::string(40000, 'x'), "len <= 32767", "src/layout_le16.cpp"},
        {"rdw", rdw(texts), "\x00\x08\x00\x01" "abcd"s + more, "spare == 0", "src/layout_rdw.cpp"},
        {"rdw", rdw(texts), "\x00\x02\x00\x00"s + more, "len >= 4", "src/layout_rdw.cpp"},
        // A block that ends inside its second record.
        {"vb", vb(texts), vb_block(rdw({"in"}) + "\x00\x20\x00\x00" "cut"s) + vb_block(more), "len <= block",
         "src/layout_rdw.cpp"},
    };
    for (const auto& [page, table] : encodings)
        for (const layout_case& c : layouts) {
            auto line_of = [&](const std::string& record) {
                std::string line = c.layout == "be16"s ? record.substr(0, record.find('\0')) : record;
                if (table.empty())
                    return line + "\n";
                std::string decoded;
                for (unsigned char byte : line)
                    decoded += table[byte];
                return decoded + "\n";
            };
            std::string text;
            for (const std::string& record : texts)
                text += line_of(record);
            std::string where = "--layout "s + c.layout + " --encoding " + page;
            std::string line = "recflat " + where + " in.rec out.txt";
            write_file(dir + "/in.rec", c.file);
            result r = run(line);
            EXPECT_EQ(r.status, 0) << where << ": " << r.err;
            EXPECT_EQ(r.out, done(static_cast<long long>(texts.size()))) << where;
            EXPECT_TRUE(read_file(dir + "/out.txt") == expand(text)) << where;
            if (c.layout == "vb"s)
                text += line_of("in");
            write_file(dir + "/in.rec", c.file + c.fault);
            r = run(line);
            EXPECT_EQ(r.status, 3) << where;
            EXPECT_EQ(r.err, report(c.check, c.source)) << where;
            EXPECT_TRUE(read_file(dir + "/out.txt") == expand(text.substr(0, text.size() / 4096 * 4096)))
                << where << ": the whole blocks before the fault";
        }
}

// Decoded text is what the other steps see: be16's NUL rule cuts the raw
// bytes first, and fixed:N removes the spaces that decoding makes (EBCDIC
// 0x40), as iconv of each record with its trailing spaces removed gives.
TEST_F(recflat_runs, decoding_comes_between_the_nul_rule_and_the_trailing_spaces)
{
    write_file(dir + "/in.rec", records({"\xC1\xC2\x00\xC3"s, "\x25\xC4\x40"}));
    result r = run("recflat --encoding IBM037 in.rec out.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/out.txt"), "AB\r\n\r\nD \r\n");
    // Three records of 8: text and spaces, spaces alone, and a space inside.
    std::string fixed = "\xC1\xC2\x40\x40\x40\x40\x40\x40" "\x40\x40\x40\x40\x40\x40\x40\x40"
                        "\xC1\x40\xC2\x4A\x40\x40\x40\x40"s;
    write_file(dir + "/in.rec", fixed);
    r = run("recflat --layout fixed:8 --encoding IBM037 in.rec out.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (std::size_t at = 0; at < fixed.size(); at += 8) {
        write_file(dir + "/one.bin", fixed.substr(at, 8));
        ASSERT_EQ(std::system(("iconv -f IBM037 -t UTF-8 '" + dir + "/one.bin' >'" + dir + "/one.txt'").c_str()), 0);
        std::string line = read_file(dir + "/one.txt");
        expected += line.substr(0, line.find_last_not_of(' ') + 1) + "\r\n";
    }
    EXPECT_EQ(read_file(dir + "/out.txt"), expected);
    EXPECT_EQ(expected, "AB\r\n\r\nA B\xC2\xA2\r\n");
}

// fixed:N makes the lines that dd conv=unblock makes of the same records,
// each LF in them stored as CR LF: spaces, tabs, NULs and LFs anywhere, runs
// of spaces at the records' ends, and records of spaces alone.
TEST_F(recflat_runs, fixed_records_are_the_lines_dd_unblocks)
{
    std::uint32_t state = 1;
    for (std::size_t size : {1, 2, 7, 80, 4096}) {
        std::string file;
        while (file.size() < 100000 / size * size) {
            state = state * 1103515245u + 12345u;
            file += " a \tb\n\0 "[state >> 16 & 7];
        }
        write_file(dir + "/in.rec", file);
        std::string records = std::to_string(file.size() / size);
        result r = run("recflat --layout fixed:" + std::to_string(size) + " in.rec out.txt");
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_EQ(r.out, done(std::stoll(records))) << size;
        std::string dd = "dd if='" + dir + "/in.rec' of='" + dir + "/dd.txt' conv=unblock status=none cbs=";
        ASSERT_EQ(std::system((dd + std::to_string(size)).c_str()), 0);
        EXPECT_TRUE(read_file(dir + "/out.txt") == expand(read_file(dir + "/dd.txt"))) << "fixed:" << size;
    }
}

TEST_F(recflat_runs, record_file_cut_at_every_offset)
{
    std::string long_text(4100, 'L');
    for (std::size_t i = 999; i < long_text.size(); i += 1000)
        long_text[i] = '\n';
    const std::vector<std::string> texts = {"first", "C\nD", "odd", "x", "four", long_text,
                                            "after", "last!"};
    const std::string bytes = records(texts);
    std::vector<std::size_t> ends;
    for (const std::string& text : texts)
        ends.push_back((ends.empty() ? 0 : ends.back()) + record(text).size());
    const std::string cut_report = report("result == len", "src/record_reader.cpp");

    int runs = 0;
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        std::vector<std::string> whole;
        std::size_t last_end = 0;
        bool near_an_end = cut < 4;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (ends[i] <= cut) {
                whole.push_back(texts[i]);
                last_end = ends[i];
            }
            near_an_end |= cut + 3 >= ends[i] && cut <= ends[i] + 3;
        }
        if (windows_build() && !near_an_end && cut % 257 != 0)
            continue;
        ++runs;
        write_file(dir + "/in.rec", bytes.substr(0, cut));
        result r = run(plain);
        // At the end of a record, or one stray byte after it, the data just ends.
        if (cut - last_end < 2) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, done(whole.size()));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(dir + "/out.txt"), expand(lines(whole)));
        } else {
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, cut_report);
            EXPECT_EQ(read_file(dir + "/out.txt"), first_blocks(whole, lines(whole).size() / 4096));
        }
        if (HasFailure()) {
            ADD_FAILURE() << "the record file cut after " << cut << " of " << bytes.size() << " bytes";
            break;
        }
    }
    RecordProperty("cuts", runs);
}

// A record file larger than the read buffers, the batches and a pipe hold
// together, read ahead and written in batches while the next fill: whole, cut
// at its very end, to a reader of the text that starts late (every buffer
// fills and waits, then all of it comes through in order), and the same from a
// producer that stops halfway a while. Built here rather than in the table,
// which every test of this program builds.
TEST_F(recflat_runs, record_files_that_fill_every_buffer)
{
    const std::vector<std::string> many = lines_of_100(120000);
    const std::string whole = records(many);
    const std::string text = expand(lines(many));
    const std::string cut_report = report("result == len", "src/record_reader.cpp");
    const std::string late_reader = " | { sleep 0.3; cat >o.txt; }";
    struct {
        std::string line;
        std::string input;
        int status;
        std::string out, err, file;
        bool posix_only;
    } cases[] = {
        {"recflat in.rec o.txt", whole, 0, done(many.size()), "", text, false},
        {"recflat in.rec o.txt", whole + "\x00\x10" "cut"s, 3, "", cut_report,
         first_blocks(many, lines(many).size() / 4096), false},
        {"recflat in.rec /dev/stdout" + late_reader, whole, 0, "", done(many.size()), text, true},
        {"{ head -c 6000001 in.rec; sleep 0.2; tail -c +6000002 in.rec; }"
         " | recflat - -" + late_reader,
         whole, 0, "", done(many.size()), text, false},
    };
    for (const auto& c : cases) {
        if (c.posix_only && windows_build())
            continue;
        write_file(dir + "/in.rec", c.input);
        std::remove((dir + "/o.txt").c_str());
        result r = run(c.line);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_TRUE(read_file(dir + "/o.txt") == c.file) << c.line << ": the text file differs";
    }
}

// What a terminal shows after the bytes it was sent: each carriage return goes
// back to the line's start, and later characters cover earlier ones. The
// rows, their trailing spaces and the empty rows at the end left out.
std::string screen_of(const std::string& sent)
{
    std::vector<std::string> rows(1);
    std::size_t column = 0;
    for (char c : sent) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            rows.emplace_back();
        } else {
            std::string& row = rows.back();
            if (row.size() <= column)
                row.resize(column + 1, ' ');
            row[column++] = c;
        }
    }
    std::string screen;
    for (std::string& row : rows)
        screen += row.erase(row.find_last_not_of(' ') + 1) + "\n";
    return screen.erase(screen.find_last_not_of('\n') + 1);
}

// As the terminal sends on what a program writes: each LF as CR LF.
std::string through_terminal(const std::string& written)
{
    std::string sent;
    for (char c : written)
        sent += c == '\n' ? "\r\n" : std::string(1, c);
    return sent;
}

// A long conversion with standard error on a terminal: a producer sends a
// record file through a FIFO a megabyte at a time over more than two seconds.
// The progress line shows while it runs and is gone from the screen when
// recflat ends; the text file, the status and standard output are as without
// it. Nothing reaches a terminal from a short run, from a standard error that
// is a pipe, or with RECFLAT_PROGRESS=0.
TEST_F(recflat_runs, progress_line_on_a_terminal)
{
    if (windows_build())
        GTEST_SKIP() << "POSIX only";
    const std::vector<std::string> many = lines_of_100(80000);
    const std::string text = expand(lines(many));
    const std::string cut_report = report("result == len", "src/record_reader.cpp");
    const std::string slow_producer =
        "mkfifo f && { for i in $(seq 0 7); do dd if=in.rec bs=1M skip=$i count=1 status=none;"
        " sleep 0.3; done >f & } && ";
    const std::string then_wait = "; s=$?; wait; exit $s";
    const std::string progress = "recflat: ";
    const std::string finished = through_terminal(done(many.size()));
    struct {
        const char* name;
        std::string line;
        bool output_too;  // standard output on the terminal as well
        std::string input;
        // Exactly what the terminal was sent, where no progress line is to
        // show; otherwise the line is to show on the way.
        std::optional<std::string> sent;
        std::string screen;
        int status;
        std::string out, file;
    } cases[] = {
        {"long", slow_producer + "recflat f o.txt" + then_wait, false, records(many), {}, "", 0,
         done(many.size()), text},
        {"long, standard output on the terminal too", slow_producer + "recflat f o.txt" + then_wait,
         true, records(many), {}, screen_of(finished), 0, "", text},
        {"long, cut at the end", slow_producer + "recflat f o.txt" + then_wait, false,
         records(many) + "\x00\x10" "cut"s, {},
         screen_of(through_terminal(cut_report + "recflat: f ends inside a record: the length word at byte " +
                                    std::to_string(records(many).size()) +
                                    " asks for 16 bytes, 3 are left\r\n")),
         3, "",
         first_blocks(many, lines(many).size() / 4096)},
        {"long, le16", slow_producer + "recflat --layout le16 f o.txt" + then_wait, false, le16(many), {}, "",
         0, done(many.size()), text},
        {"long, turned off", slow_producer + "RECFLAT_PROGRESS=0 recflat f o.txt" + then_wait, false,
         records(many), "", "", 0, done(many.size()), text},
        // As cmd's "set RECFLAT_PROGRESS=0 " leaves it.
        {"long, turned off with spaces", slow_producer + "RECFLAT_PROGRESS=' 0 ' recflat f o.txt" + then_wait,
         false, records(many), "", "", 0, done(many.size()), text},
        {"long, standard error a pipe",
         slow_producer + "recflat f o.txt 2> >(cat >err.txt)" + then_wait, true, records(many),
         finished, screen_of(finished), 0, "", text},
        {"short", "recflat in.rec o.txt", false, some_records, "", "", 0, done(3),
         "AB\r\nCDE\r\nF\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/in.rec", c.input);
        std::remove((dir + "/o.txt").c_str());
        std::remove((dir + "/f").c_str());
        auto [sent, r] = run_on_terminal(c.line, c.output_too);
        if (c.sent)
            EXPECT_EQ(sent, *c.sent);
        else
            EXPECT_NE(sent.find(progress), std::string::npos) << "no progress line in: " << sent;
        EXPECT_EQ(screen_of(sent), c.screen) << "sent: " << sent;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(read_file(dir + "/o.txt") == c.file) << "the text file differs";
    }
    // Nor on a pipe as standard error.
    struct stat status;
    EXPECT_EQ(::stat((dir + "/err.txt").c_str(), &status), 0);
    EXPECT_EQ(read_file(dir + "/err.txt"), "");
}

// On a terminal, a failed check's report ends with one more line that says
// why: the file and the system's reason, or what was wrong, in words. Where
// standard error is not a terminal (every row of the table) the report is the
// same bytes as ever.
TEST_F(recflat_runs, a_report_on_a_terminal_says_why)
{
    const std::string cut_word_at = std::to_string(records(lines_of_100(100)).size());
    auto folder = [](const std::string& dir) { make_folder(dir + "/folder"); };
    struct {
        const char* name;
        std::string input;
        std::function<void(const std::string&)> setup;
        std::string line, check, source, why;
        bool posix_only = false;  // a POSIX device, or a descriptor closed, which breaks Wine
    } cases[] = {
        {"a missing record file", "", {}, "recflat missing.rec o.txt", "in", "src/open_files.cpp",
         "cannot open missing.rec: No such file or directory"},
        {"a folder", "", folder, "recflat folder o.txt", "in", "src/open_files.cpp",
         "cannot open folder: Is a directory"},
        {"a name with control characters", "", {}, "recflat $'a\\033[31mb\\tc.rec' o.txt", "in",
         "src/open_files.cpp", "cannot open a\\x1B[31mb\\x09c.rec: No such file or directory"},
        {"standard input closed", "", {}, "recflat - o.txt <&-", "in", "src/open_files.cpp",
         "cannot open standard input: Bad file descriptor", true},
        {"a C1 control and bytes that are no UTF-8", "", {}, "recflat $'a\\xc2\\x9bb\\xff\\xc3c\\xc3\\xa9.rec' o.txt",
         "in", "src/open_files.cpp", "cannot open a\\xC2\\x9Bb\\xFF\\xC3c\xc3\xa9.rec: No such file or directory", true},
        {"a name too long to show whole", "", {}, "recflat " + std::string(3000, 'n') + ".rec o.txt", "in",
         "src/open_files.cpp", "cannot open " + std::string(400, 'n') + "..." + std::string(396, 'n') +
                                ".rec: File name too long", true},
        {"a text file in no folder", some_records, {}, "recflat in.rec nowhere/o.txt", "out",
         "src/open_files.cpp", "cannot open nowhere/o.txt: No such file or directory"},
        {"the record file as the text file", some_records, {}, "recflat in.rec ./in.rec", "out != in",
         "src/open_files.cpp", "./in.rec is the record file under another name"},
        {"the record file named twice", some_records, {}, "recflat in.rec in.rec", "out != in",
         "src/open_files.cpp", "in.rec is the record file itself"},
        {"standard output onto the record file", some_records, {}, "recflat in.rec o.txt >>in.rec",
         "in != stdout", "src/open_files.cpp", "standard output goes to the record file in.rec"},
        {"standard output onto standard input's record file", some_records, {},
         "recflat - o.txt <in.rec >>in.rec", "in != stdout", "src/open_files.cpp",
         "standard output goes to the file standard input reads the records from"},
        {"a record cut short", records(lines_of_100(100)) + "\x00\x10" "cut"s, {},
         "recflat in.rec o.txt", "result == len", "src/record_reader.cpp",
         "in.rec ends inside a record: the length word at byte " + cut_word_at +
             " asks for 16 bytes, 3 are left"},
        {"a length too long", "\xFF\xFF"s + std::string(100, 'z'), {}, "recflat in.rec o.txt",
         "len < (int) sizeof(input_line)-1", "src/record_reader.cpp",
         "in.rec: the length word at byte 0 gives 65535, one more than the longest record"},
        {"a read error", "", {}, "recflat /proc/self/mem o.txt", "!ferror(in)",
         "src/record_reader.cpp", "cannot read /proc/self/mem: Input/output error", true},
        {"a full disk", records(lines_of_100(100)), {}, "recflat in.rec /dev/full", "result >= 0",
         "src/output_stream.cpp", "cannot write /dev/full: No space left on device", true},
        {"a full disk at the close", some_records, {}, "recflat in.rec /dev/full", "fclose(out) == 0",
         "src/recflat.cpp", "cannot write out, flush or close /dev/full: No space left on device", true},
        {"a full standard output", some_records, {}, "recflat in.rec o.txt >/dev/full",
         "!ferror(stdout)", "src/recflat.cpp",
         "cannot write to standard output: No space left on device", true},
    };
    for (const auto& c : cases) {
        if (c.posix_only && windows_build())
            continue;
        SCOPED_TRACE(c.name);
        write_file(dir + "/in.rec", c.input);
        if (c.setup)
            c.setup(dir);
        auto [sent, r] = run_on_terminal(c.line);
        EXPECT_EQ(r.status, 3);
        if (!windows_build()) {
            EXPECT_EQ(sent, through_terminal(report(c.check, c.source) + "recflat: " + c.why + "\r\n"));
            continue;
        }
        // Wine's console draws what it is sent with escape sequences of its
        // own, spaces and line ends among them, and the system's words are
        // Wine's: the report's first line, then the line up to those words.
        auto drawn = [](const std::string& text) {
            std::string plain = std::regex_replace(text, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
            for (char drawn_apart : {' ', '\r', '\n'})
                plain.erase(std::remove(plain.begin(), plain.end(), drawn_apart), plain.end());
            return plain;
        };
        std::string report_line = report(c.check, c.source);
        std::size_t words = c.why.rfind(": ");
        std::string why = "recflat: " + (words == std::string::npos ? c.why : c.why.substr(0, words + 2));
        std::string shown = drawn(sent);
        std::size_t at = shown.find(drawn(report_line.substr(0, report_line.find('\r'))));
        EXPECT_EQ(at, 0u) << "sent: " << sent;
        EXPECT_NE(shown.find(drawn(why), at), std::string::npos) << "sent: " << sent;
    }
}

// The documents a user reads name every check the program can report, and a
// report they show is the program's own, to the line.
TEST_F(recflat_runs, the_documents_and_the_report_name_every_check_and_show_true_reports)
{
    const std::string source = RECFLAT_SOURCE_DIR;
    std::vector<std::string> checks;
    DIR* folder = ::opendir((source + "/src").c_str());
    ASSERT_NE(folder, nullptr);
    const std::regex check(R"re(CHECK\([^;]*?,\s*"((?:[^"\\]|\\.)*)"\))re");
    while (const dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0) {
            std::string code = read_file(source + "/src/" + name);
            for (std::sregex_iterator at(code.begin(), code.end(), check), end; at != end; ++at)
                checks.push_back((*at)[1]);
        }
    }
    ::closedir(folder);
    EXPECT_GE(checks.size(), 14u) << "the checks were not found in the source";
    // Each has its words in the report's table.
    const std::string table = read_file(source + "/src/report.cpp");
    for (const std::string& name : checks)
        EXPECT_NE(table.find("{\"" + name + "\","), std::string::npos) << "the report has no row for " << name;

    write_file(dir + "/in.rec", "\x00\x05" "AB"s);
    result cut = run("recflat in.rec o.txt");
    const std::string cut_line = cut.err.substr(0, cut.err.find("\r\n"));
    EXPECT_EQ(cut_line.rfind("Assertion failed: result == len, ", 0), 0u) << cut.err;
    const std::regex example(R"re(Assertion failed: ([^\n]+?), file (\S+), line (\d+))re");
    for (const char* document : {"README.md", "packaging/README-windows.txt", "recflat.1"}) {
        std::string text = read_file(source + "/" + document);
        ASSERT_FALSE(text.empty()) << document;
        for (const std::string& name : checks)
            EXPECT_NE(text.find(name), std::string::npos) << document << " does not name " << name;
        for (std::sregex_iterator at(text.begin(), text.end(), example), end; at != end; ++at) {
            std::string shown = (*at)[0];
            if ((*at)[1] == "result == len")
                EXPECT_EQ(shown, cut_line) << document;
            else
                EXPECT_EQ(std::stoi((*at)[3]), check_line((*at)[2], (*at)[1])) << document << ": " << shown;
        }
    }
}

// A close that a signal interrupts may have lost a write error that the file
// system reports only there, so it is no success. The Linux build only: it
// loads the interruption before the C library.
TEST_F(recflat_runs, interrupted_close_is_a_failure)
{
    if (recflat_command() != RECFLAT_DEFAULT_COMMAND)
        GTEST_SKIP() << "needs the dynamically linked Linux build";
    write_file(dir + "/in.rec", some_records);
    result r = run("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" RECFLAT_INTERRUPTED_CLOSE
                   " recflat in.rec o.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, report("fclose(out) == 0", "src/recflat.cpp"));
    EXPECT_EQ(read_file(dir + "/o.txt"), "AB\r\nCDE\r\nF\r\n");
}

// A text file created through a link lies in the link's target's folder:
// that folder's entry is the one flushed, as strace shows.
TEST_F(recflat_runs, the_folder_flushed_holds_the_created_file)
{
    if (windows_build())
        GTEST_SKIP() << "POSIX only: links and strace";
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs strace";
    write_file(dir + "/in.rec", some_records);
    make_folder(dir + "/d");
    make_folder(dir + "/other");
    ASSERT_EQ(::symlink("../other/t.txt", (dir + "/d/link.txt").c_str()), 0);
    // (LeakSanitizer, in the checking builds, can't run under a tracer.)
    result r = run("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                   "strace -o trace -e trace=openat,fsync recflat in.rec d/link.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/other/t.txt"), "AB\r\nCDE\r\nF\r\n");
    // openat(AT_FDCWD, "d/../other", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 4, then fsync(4) = 0
    std::smatch opened;
    const std::string trace = read_file(dir + "/trace");
    ASSERT_TRUE(std::regex_search(trace, opened,
                                  std::regex("openat\\(AT_FDCWD, \"([^\"]*)\", O_RDONLY[^)]*O_DIRECTORY[^)]*\\) = ([0-9]+)")))
        << trace;
    EXPECT_EQ(opened[1].str(), "d/../other");
    EXPECT_TRUE(std::regex_search(trace, std::regex("fsync\\(" + opened[2].str() + "\\) += 0")))
        << trace;
}

// Where no call tells a file's identity, the text file may be the record
// file: recflat refuses rather than empty it. A device has nothing to spoil.
// Only the Windows test build that stands in for such a file system has it.
TEST_F(recflat_runs, without_file_identity_no_file_on_a_disk_is_written)
{
    if (recflat_command().find("recflat_no_file_identity") == std::string::npos)
        GTEST_SKIP() << "needs the Windows test build that tells no file's identity";
    write_file(dir + "/in.rec", some_records);
    write_file(dir + "/o.txt", "kept");
    result r = run("recflat in.rec o.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, report("out != in", "src/open_files.cpp"));
    EXPECT_EQ(read_file(dir + "/o.txt"), "kept");
    EXPECT_EQ(read_file(dir + "/in.rec"), some_records);

    r = run("recflat in.rec NUL");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, done(3));
}

// What only a Windows process has: names in UTF-16 that UTF-8 can't hold (an
// unpaired surrogate), and a start without standard handles. A launcher built
// beside the exe starts it with a UTF-16 command line from a file.
class windows_launch : public recflat_runs {
protected:
    void SetUp() override
    {
        recflat_runs::SetUp();
        if (!windows_build())
            GTEST_SKIP() << "Windows only";
    }

    // The launcher's own options come first: --no-standard-handles, or
    // --serve-pipe NAME FILE.
    result launch(const std::u16string& arguments, const std::string& options = "")
    {
        std::u16string line = u"recflat " + arguments;
        write_file(dir + "/line", std::string(reinterpret_cast<const char*>(line.data()),
                                              line.size() * sizeof(char16_t)));
        std::string command = recflat_command();
        std::size_t exe_at = command.rfind(' ') + 1;
        std::string exe = command.substr(exe_at);
        std::string launcher = exe.substr(0, exe.rfind('/')) + "/tests/windows_launch.exe";
        return run("recflat " + options + " " + exe + " line", command.substr(0, exe_at) + launcher);
    }
};

// The lossy way through UTF-8 turns U+D800 into U+FFFD: the name must not
// become the name of another file. Wine can't make a file whose name holds an
// unpaired surrogate, so the run fails where Windows would open that very file.
TEST_F(windows_launch, a_name_is_never_replaced_by_another)
{
    const std::string replaced = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
    write_file(dir + "/a" + replaced + ".rec", some_records);
    result r = launch(u"a\xD800.rec o.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, report("in", "src/open_files.cpp"));
    EXPECT_FALSE(std::ifstream(dir + "/o.txt")) << "the text file was created";

    write_file(dir + "/in.rec", some_records);
    r = launch(u"in.rec b\xD800.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, report("out", "src/open_files.cpp"));
    EXPECT_FALSE(std::ifstream(dir + "/b" + replaced + ".txt")) << "created under another name";
}

TEST_F(windows_launch, without_standard_handles)
{
    write_file(dir + "/in.rec", some_records);
    result r = launch(u"in.rec o.txt", "--no-standard-handles");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(dir + "/o.txt"), "AB\r\nCDE\r\nF\r\n");

    write_file(dir + "/in.rec", records(lines_of_100(100)) + "\x00\x10" "cut"s);
    r = launch(u"in.rec o.txt", "--no-standard-handles");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(dir + "/o.txt"), first_blocks(lines_of_100(100), 2));
}

// A named pipe whose server takes one client: recflat opens the text file once,
// so the server's one connection gets the whole text.
TEST_F(windows_launch, a_named_pipe_as_the_text_file_is_opened_once)
{
    write_file(dir + "/in.rec", some_records);
    const std::string name = "recflat-test-" + dir.substr(dir.rfind('-') + 1);
    result r = launch(u"in.rec \\\\.\\pipe\\" + std::u16string(name.begin(), name.end()),
                      "--serve-pipe " + name + " got");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, done(3));
    EXPECT_EQ(read_file(dir + "/got"), "AB\r\nCDE\r\nF\r\n");
}

// A server that ends as the documentation of named pipes says (flush,
// disconnect, close) ends the record file: its last read fails with
// ERROR_PIPE_NOT_CONNECTED, not ERROR_BROKEN_PIPE.
TEST_F(windows_launch, a_named_pipe_record_file_whose_server_disconnects_ends_there)
{
    for (int count : {3, 24000}) {
        std::vector<std::string> texts = lines_of_100(count);
        write_file(dir + "/sent.rec", records(texts));
        const std::string name = "recflat-test-" + dir.substr(dir.rfind('-') + 1) + "-" +
                                 std::to_string(count);
        result r = launch(u"\\\\.\\pipe\\" + std::u16string(name.begin(), name.end()) + u" o.txt",
                          "--serve-records " + name + " sent.rec");
        EXPECT_EQ(r.status, 0) << count;
        EXPECT_EQ(r.err, "") << count;
        EXPECT_EQ(r.out, done(count)) << count;
        EXPECT_TRUE(read_file(dir + "/o.txt") == expand(lines(texts))) << count << " records";
    }
}

// The README's cmd recipe, as a batch file (each % doubled, as the README
// says), under Wine's cmd: a wildcard matches short 8.3 names too, so a.record
// must not replace the text of a.rec. (Wine's cmd runs what follows || even
// after a success, so its "failed:" lines tell nothing here; and a command
// line from bash would reach cmd with its quotes escaped, as cmd never sees
// them from a user.)
TEST_F(windows_launch, the_cmd_recipe_takes_only_rec_files_and_fails_for_any)
{
    std::string readme = read_file(RECFLAT_SOURCE_DIR "/docs/many-files.md");
    std::size_t start = readme.find("```bat\n");
    ASSERT_NE(start, std::string::npos) << "no cmd recipe in docs/many-files.md";
    start += 7;
    std::string batch;
    for (char c : readme.substr(start, readme.find("\n```", start) - start))
        batch += c == '\n' ? "\r\n" : std::string(1, c);
    write_file(dir + "/convert.cmd", batch + "\r\n");
    // README.txt's recipe is the same, for a folder C:\data.
    std::string windows_readme = read_file(RECFLAT_SOURCE_DIR "/packaging/README-windows.txt"), recipe;
    std::size_t at = windows_readme.find("    @echo off\n");
    ASSERT_NE(at, std::string::npos) << "no cmd recipe in packaging/README-windows.txt";
    for (std::size_t end; at < windows_readme.size() && windows_readme.compare(at, 4, "    ") == 0; at = end + 1) {
        end = windows_readme.find('\n', at);
        recipe += windows_readme.substr(at + 4, end - at - 4) + "\r\n";
    }
    for (std::size_t data; (data = recipe.find("C:\\data\\")) != std::string::npos;)
        recipe.replace(data, 8, "records\\");
    EXPECT_EQ(recipe, batch + "\r\n");
    make_folder(dir + "/records");
    // A cut file first and a good one last: the status tells of the first.
    write_file(dir + "/records/0.rec", "\x00\x10" "cut"s);
    write_file(dir + "/records/a.rec", records({"AB"}));
    write_file(dir + "/records/a.record", records({"XY"}));
    write_file(dir + "/records/b.record", records({"XY"}));
    // Names that cmd would read as more than a name, each with a text of its
    // own; ac.rec beside a%b%c.rec, which %-expansion would turn into it.
    const std::vector<std::string> good = {"ac", "a%b%c", "100%", "%PATH%x", "x)y", "x(y", "a&b", "c^d",
                                           "e!f", "sp ace", "\xc3\x9c" "ber"},
                                   cut = {"cut&x", "b!c%d", "x)^(cut"};
    for (const std::string& name : good)
        write_file(dir + "/records/" + name + ".rec", records({name}));
    for (const std::string& name : cut)
        write_file(dir + "/records/" + name + ".rec", "\x00\x10" "cut"s);
    std::string command = recflat_command();
    std::size_t exe_at = command.rfind(' ') + 1;
    std::string folder = command.substr(exe_at, command.rfind('/') - exe_at);
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    result r = run("WINEPATH='Z:" + folder + "' recflat cmd /c convert.cmd",
                   command.substr(0, exe_at - 1));
    EXPECT_EQ(r.status, 1);
    // Each failed file named once, exactly, in the folder's order.
    std::vector<std::string> named, expected = {"failed: records\\0.rec"};
    for (const std::string& name : cut)
        expected.push_back("failed: records\\" + name + ".rec");
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);)
        named.push_back(line.substr(0, line.size() - (!line.empty() && line.back() == '\r')));
    std::sort(named.begin(), named.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named, expected) << r.out;
    std::string reports;
    for (std::size_t i = 0; i < expected.size(); ++i)
        reports += report("result == len", "src/record_reader.cpp");
    EXPECT_EQ(r.err, reports);
    for (const std::string& name : good) {
        EXPECT_EQ(read_file(dir + "/records/" + name + ".txt"), name + "\r\n") << name;
        EXPECT_FALSE(std::ifstream(dir + "/records/" + name + ".txt.part")) << name << ": the .part stayed";
    }
    for (const std::string& name : cut)
        EXPECT_FALSE(std::ifstream(dir + "/records/" + name + ".txt")) << name << ": the cut file has a text";
    EXPECT_EQ(read_file(dir + "/records/a.txt"), "AB\r\n");
    EXPECT_FALSE(std::ifstream(dir + "/records/a.txt.part")) << "the .part stayed";
    EXPECT_FALSE(std::ifstream(dir + "/records/0.txt")) << "the cut file has a text";
    EXPECT_TRUE(std::ifstream(dir + "/records/0.txt.part")) << "the cut file's .part is gone";
    EXPECT_FALSE(std::ifstream(dir + "/records/b.txt")) << "b.record was converted";
}

// Ctrl-C in the middle of a conversion, as a test build brings it once a
// megabyte is in the text file: recflat ends there, as a signal ends it on
// POSIX, with Ctrl-C's status (0xC000013A, of which Wine gives the low byte),
// no report, and a beginning of the text in the file. Nothing waits for the
// writer thread, which the system's own handler would have ended first.
TEST_F(windows_launch, ctrl_c_ends_the_run_where_it_stands)
{
    std::vector<std::string> texts = lines_of_100(200000);
    write_file(dir + "/in.rec", records(texts));
    std::string command = recflat_command();
    command = command.substr(0, command.rfind('/')) + "/tests/recflat_console_break.exe";
    result r = run("timeout 120 recflat in.rec o.txt", command);
    EXPECT_EQ(r.status, 0x3A);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::string text = read_file(dir + "/o.txt");
    EXPECT_GE(text.size(), 1u << 20);
    EXPECT_TRUE(expand(lines(texts)).compare(0, text.size(), text) == 0) << "not a beginning of the text";
}

// A disk that fills up: a 64 KiB tmpfs, which only root may mount.
struct small_disk_case {
    const char* name;
    std::vector<std::string> texts;  // the records
    std::string cut;                 // bytes after them
    std::string err;
    bool le16 = false;  // the records in that layout
};

void PrintTo(const small_disk_case& c, std::ostream* os)
{
    *os << c.name;
}

class small_disk : public recflat_runs, public ::testing::WithParamInterface<small_disk_case> {
protected:
    void SetUp() override
    {
        recflat_runs::SetUp();
        disk = dir + "/disk";
        ASSERT_EQ(::mkdir(disk.c_str(), 0777), 0);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "no small disk to fill: mounting a 64 KiB tmpfs failed ("
                         << std::strerror(errno) << "); that needs root";
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(disk.c_str(), MNT_DETACH);
        recflat_runs::TearDown();
    }

    std::string disk;
    bool mounted = false;
};

// The disk takes what room it has of the text, and the check that fails is the
// one of the write that found it full.
TEST_P(small_disk, keeps_what_fits_and_fails)
{
    const small_disk_case& c = GetParam();
    write_file(dir + "/in.rec", (c.le16 ? le16(c.texts) : records(c.texts)) + c.cut);
    result r = run(c.le16 ? "recflat --layout le16 in.rec disk/out.txt" : "recflat in.rec disk/out.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(disk + "/out.txt"), expand(lines(c.texts)).substr(0, 64 * 1024));
}

// 16 lines that take 4,096 bytes each in the file fill it; the whole blocks
// written before the end are 15 of them.
std::vector<std::string> filling_lines()
{
    std::vector<std::string> texts(16, std::string(4094, 'f'));
    texts.push_back("b");
    return texts;
}

INSTANTIATE_TEST_SUITE_P(faults, small_disk, ::testing::Values(
    small_disk_case{"full_in_the_middle", lines_of_100(2000), "",
                    report("result >= 0", "src/output_stream.cpp")},
    small_disk_case{"full_in_the_middle_with_le16", lines_of_100(2000), "",
                    report("result >= 0", "src/output_stream.cpp"), true},
    small_disk_case{"full_at_the_final_write_out", filling_lines(), "",
                    report("fclose(out) == 0", "src/recflat.cpp")},
    small_disk_case{"full_before_a_cut_record", lines_of_100(2000), "\x00\x10" "cut"s,
                    report("result >= 0", "src/output_stream.cpp")}),
    [](const auto& info) { return std::string(info.param.name); });

// What only root may build: a block device, and file systems that ignore
// letter case through FUSE. Each is made from a small image in the test's
// folder, and skipped, with the reason, where it can't be.
class attached_disk : public recflat_runs {
protected:
    void SetUp() override
    {
        recflat_runs::SetUp();
        if (windows_build() && !shown_to_wine())
            GTEST_SKIP() << "POSIX only: Wine shows no block device";
        if (::geteuid() != 0)
            GTEST_SKIP() << "attaching a disk image needs root";
        image = dir + "/disk.img";
        write_file(image, std::string(8 << 20, '\0'));
    }
    void TearDown() override
    {
        detach();
        recflat_runs::TearDown();
    }

    // Unmounts the disk and detaches its loop device.
    void detach()
    {
        if (!mounted.empty())
            sh("umount " + mounted);
        for (const std::string& device : more_loops)
            sh("losetup -d " + device);
        if (!loop.empty())
            sh("losetup -d " + loop);
        mounted.clear();
        loop.clear();
        more_loops.clear();
    }

    // Whether the Windows build meets what the test makes too: Wine shows
    // a mounted file system, not a block device.
    virtual bool shown_to_wine() const { return false; }

    // Runs a command of the set-up quietly; its first line of output.
    static std::string sh(const std::string& command)
    {
        std::string line;
        if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
            for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';)
                line += static_cast<char>(c);
            if (::pclose(pipe) != 0)
                line.clear();
        }
        return line;
    }

    static bool quietly(const std::string& command)
    {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    void attach_loop(const std::string& options = "")
    {
        loop = sh("losetup -f --show " + options + " " + image);
        if (loop.empty())
            GTEST_SKIP() << "no loop device could be attached (losetup, /dev/loop-control)";
    }

    // Another loop device over the image, detached with the first.
    std::string another_loop(const std::string& options)
    {
        std::string device = sh("losetup -f --show " + options + " " + image);
        if (!device.empty())
            more_loops.push_back(device);
        return device;
    }

    std::string image, loop, mounted;
    std::vector<std::string> more_loops;
};

// A block device is as seekable as a regular file: standard output there
// would write the completion report over the text, and writing one that holds
// the record file would overwrite it.
TEST_F(attached_disk, a_block_device_is_refused_as_standard_output_or_the_record_file)
{
    attach_loop();
    const std::string kept(64 * 1024, 'k');
    write_file(loop, kept);
    write_file(dir + "/in.rec", some_records);
    result r = run("recflat in.rec " + loop + " 1<>" + loop);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, report("out != stdout", "src/open_files.cpp"));
    EXPECT_TRUE(read_file(loop).substr(0, kept.size()) == kept) << "the device was written";

    write_file(loop, some_records);
    r = run("recflat " + loop + " " + loop);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, report("out != in", "src/open_files.cpp"));
    EXPECT_TRUE(read_file(loop).substr(0, some_records.size()) == some_records)
        << "the device was written";
}

// Writing a device that a mount reads its file system from, FUSE ones too,
// or that swap uses, would destroy every file on it: the device under a FUSE
// exFAT, another loop device over the same image, and a swap device are
// refused, and the volume still mounts with its files. A device nothing uses
// takes text.
TEST_F(attached_disk, a_block_device_that_a_mount_or_swap_uses_is_refused)
{
    attach_loop();
    make_folder(dir + "/ex");
    if (!quietly("mkfs.exfat " + loop) || !quietly("mount.exfat-fuse " + loop + " " + dir + "/ex"))
        GTEST_SKIP() << "could not make and mount exFAT through FUSE (mkfs.exfat, mount.exfat-fuse, /dev/fuse)";
    mounted = dir + "/ex";
    write_file(dir + "/ex/r.rec", some_records);
    const std::string again = another_loop("");
    for (const std::string& device : {loop, again}) {
        result r = run("recflat ex/r.rec " + device);
        EXPECT_EQ(r.status, 3) << device;
        EXPECT_EQ(r.err, report("out != in", "src/open_files.cpp")) << device;
    }
    // btrfs, which mountinfo knows by its source alone, mounted last, after
    // 600 others and at a path whose line there is longer than two pages (a
    // space is 4 bytes there), in a mount namespace of the run's own.
    const std::string deep = [] {
        std::string path;
        for (int i = 0; i < 20; ++i)
            path += "/d" + std::string(100, ' ') + std::string(99, 'd');
        return path;
    }();
    ASSERT_TRUE(quietly("cd " + dir + " && mkdir -p many \"./" + deep + "\" && truncate -s 300M other.img && "
                        "mkfs.btrfs -q other.img"));
    const std::string other = sh("losetup -f --show " + dir + "/other.img");
    ASSERT_FALSE(other.empty());
    more_loops.push_back(other);
    result hidden = run("unshare -m sh -c 'for i in $(seq 600); do mount --bind many many || exit 9; done; "
                        "mount " + other + " \"." + deep + "\" || exit 9; exec recflat ex/r.rec " + other + "'");
    EXPECT_EQ(hidden.status, 3);
    EXPECT_EQ(hidden.err, report("out != in", "src/open_files.cpp"));
    ASSERT_TRUE(quietly("umount " + mounted));
    ASSERT_TRUE(quietly("mount.exfat-fuse " + loop + " " + dir + "/ex")) << "the volume no longer mounts";
    EXPECT_EQ(read_file(dir + "/ex/r.rec"), some_records);
    ASSERT_TRUE(quietly("cp " + dir + "/ex/r.rec " + dir + "/r.rec && umount " + mounted));
    mounted.clear();
    result r = run("recflat r.rec " + loop);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(loop).substr(0, 12), "AB\r\nCDE\r\nF\r\n");
    // Swap, where this system lets a test turn it on: once the exFAT daemon,
    // which outlives its unmount for a moment, has let go of the device.
    if (std::system(("for i in $(seq 50); do mkswap " + loop + " && swapon " + loop + " && exit 0; sleep 0.1; done >" +
                     dir + "/swapon.log 2>&1; exit 1").c_str()) != 0)
        GTEST_SKIP() << "swapon " << loop << " was refused here (" << read_file(dir + "/swapon.log")
                     << "): the swap row was not run; the rest passed";
    r = run("recflat r.rec " + loop);
    quietly("swapoff " + loop);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, report("out != in", "src/open_files.cpp"));
}

// Files on different devices may have the same numbers: btrfs numbers each
// subvolume's files from 257, and two new ext4 disks give their first file
// 12. Where the file systems' ids differ, they are different files and
// convert; one ext4 image mounted through two loop devices is one file
// system, whose file keeps its number under either device, and is refused.
TEST_F(attached_disk, the_same_numbers_on_other_file_systems_are_other_files)
{
    const std::string text = "AB\r\nCDE\r\nF\r\n";
    auto mount_new = [&](const std::string& make, const std::string& image_name, const std::string& at) {
        make_folder(dir + "/" + at);
        std::string made = dir + "/" + image_name;
        return quietly("truncate -s 300M " + made + " && " + make + " " + made) &&
               quietly("mount -o loop " + made + " " + dir + "/" + at);
    };
    std::vector<std::string> mounts;
    auto number = [&](const std::string& path) {
        struct stat status;
        return ::stat((dir + "/" + path).c_str(), &status) == 0 ? static_cast<long long>(status.st_ino) : -1;
    };
    if (mount_new("mkfs.btrfs -q", "bt.img", "bt")) {
        mounts.push_back("bt");
        ASSERT_TRUE(quietly("cd " + dir + "/bt && btrfs subvolume create a && btrfs subvolume create c"));
        write_file(dir + "/bt/a/x.rec", some_records);
        write_file(dir + "/bt/c/out.txt", "unrelated\n");
        write_file(dir + "/bt/c/copy.rec", some_records);
        EXPECT_EQ(number("bt/a/x.rec"), number("bt/c/out.txt"));
        EXPECT_EQ(number("bt/a/x.rec") + 1, number("bt/c/copy.rec"));
        for (const char* line : {"recflat bt/a/x.rec bt/c/out.txt", "recflat bt/a/x.rec bt/c/copy.rec"}) {
            result r = run(line);
            EXPECT_EQ(r.status, 0) << line << ": " << r.err;
            EXPECT_EQ(r.out, done(3)) << line;
        }
        EXPECT_EQ(read_file(dir + "/bt/c/out.txt"), text);
        EXPECT_EQ(read_file(dir + "/bt/c/copy.rec"), text);
        EXPECT_EQ(read_file(dir + "/bt/a/x.rec"), some_records);
    } else {
        std::cout << "could not make and mount btrfs (mkfs.btrfs): its rows were not run\n";
    }
    ASSERT_TRUE(mount_new("mkfs.ext4 -q -F", "one.img", "one") && (mounts.push_back("one"), true) &&
                mount_new("mkfs.ext4 -q -F", "two.img", "two") && (mounts.push_back("two"), true));
    write_file(dir + "/one/x.rec", some_records);
    write_file(dir + "/two/x.txt", "the last run's text\n");
    EXPECT_EQ(number("one/x.rec"), number("two/x.txt"));
    result r = run("recflat one/x.rec two/x.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/two/x.txt"), text);
    // The image of one through a second loop device, read-write beside the
    // first: its record file under another device, with the same number,
    // once the first has put it on the image.
    ASSERT_TRUE(quietly("umount " + dir + "/two && sync -f " + dir + "/one/x.rec"));
    mounts.pop_back();
    const std::string second = sh("losetup -f --show " + dir + "/one.img");
    ASSERT_FALSE(second.empty());
    more_loops.push_back(second);
    if (quietly("mount " + second + " " + dir + "/two")) {
        mounts.push_back("two");
        EXPECT_EQ(number("one/x.rec"), number("two/x.rec"));
        r = run("recflat one/x.rec two/x.rec");
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, report("out != in", "src/open_files.cpp"));
        EXPECT_EQ(read_file(dir + "/one/x.rec"), some_records);
    } else {
        std::cout << "this kernel would not mount one ext4 through a second loop device: that row was not run\n";
    }
    for (auto at = mounts.rbegin(); at != mounts.rend(); ++at)
        quietly("umount " + dir + "/" + *at);
    mounts.clear();
    // xfs takes its ids from the device: one image through two loop devices
    // (mounted twice, which xfs allows with nouuid) shows other ids, and the
    // number and bytes decide.
    if (!mount_new("mkfs.xfs -q -f", "x.img", "xa")) {
        std::cout << "could not make and mount xfs (mkfs.xfs): its row was not run\n";
        return;
    }
    mounts.push_back("xa");
    write_file(dir + "/xa/x.rec", some_records);
    ASSERT_TRUE(quietly("sync -f " + dir + "/xa/x.rec"));
    const std::string xfs_again = sh("losetup -f --show " + dir + "/x.img");
    ASSERT_FALSE(xfs_again.empty());
    more_loops.push_back(xfs_again);
    make_folder(dir + "/xb");
    if (quietly("mount -o nouuid " + xfs_again + " " + dir + "/xb")) {
        mounts.push_back("xb");
        for (const char* line : {"recflat xa/x.rec xb/x.rec", "recflat xa/x.rec o.txt >>xb/x.rec"}) {
            r = run(line);
            EXPECT_EQ(r.status, 3) << line;
            EXPECT_EQ(read_file(dir + "/xa/x.rec"), some_records) << line;
        }
    } else {
        std::cout << "this kernel would not mount one xfs through a second loop device: that row was not run\n";
    }
    for (auto at = mounts.rbegin(); at != mounts.rend(); ++at)
        quietly("umount " + dir + "/" + *at);
}

struct case_insensitive_case {
    const char* name;
    const char* make;   // makes the file system on {device}, the image or its loop device
    const char* mount;  // mounts it on {folder}
    bool needs_loop;
    bool long_paths;  // takes a path longer than PATH_MAX (fusefat's daemon ends at 4 KiB)
};

void PrintTo(const case_insensitive_case& c, std::ostream* os)
{
    *os << c.name;
}

class case_insensitive_disk : public attached_disk,
                              public ::testing::WithParamInterface<case_insensitive_case> {
protected:
    bool shown_to_wine() const override { return true; }

    void SetUp() override
    {
        attached_disk::SetUp();
        capture_through_pipes = true;
        if (IsSkipped())
            return;
        const case_insensitive_case& c = GetParam();
        std::string device = image;
        if (c.needs_loop) {
            attach_loop();
            if (IsSkipped())
                return;
            device = loop;
        }
        make_folder(dir + "/disk");
        auto filled = [&](std::string command) {
            for (const auto& [name, value] : {std::pair{"{device}"s, device}, {"{folder}"s, dir + "/disk"}})
                if (std::size_t at = command.find(name); at != std::string::npos)
                    command.replace(at, name.size(), value);
            return command;
        };
        if (std::system((filled(c.make) + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "could not make the file system: " << c.make;
        if (std::system((filled(c.mount) + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "could not mount it: " << c.mount << " (needs /dev/fuse)";
        mounted = dir + "/disk";
    }
};

// Each spelling of one name has its own inode number there, so the identity
// of the two files can't tell that C.REC is c.rec: nor can the letters of the
// paths, which may lie outside ASCII, be longer than the system resolves, or
// come through another mount of the same file system.
TEST_P(case_insensitive_disk, another_spelling_of_the_record_file_is_refused)
{
    // 22 folders of 200 characters: more than PATH_MAX, so made and reached
    // one at a time. (Wine opens a file by its whole path, and can't.)
    const bool long_paths = GetParam().long_paths && !windows_build();
    const std::string folder(200, 'p');
    // (dash's cd takes the whole logical path to the system, which refuses it:
    // bash's goes one folder at a time).
    const std::string deep =
        "cd " + dir + "/disk && for i in $(seq 22); do cd " + folder + " || exit 1; done && ";
    auto in_bash = [](std::string line) {
        for (std::size_t at = 0; (at = line.find('\'', at)) != std::string::npos; at += 4)
            line.replace(at, 1, "'\\''");
        return "bash -c '" + line + "'";
    };
    if (long_paths) {
        ASSERT_TRUE(quietly(in_bash("cd " + dir + "/disk && for i in $(seq 22); do mkdir " + folder +
                                    " && cd " + folder + " || exit 1; done")));
    }
    make_folder(dir + "/bound");
    ASSERT_TRUE(quietly("mount --bind " + dir + "/disk " + dir + "/bound"));
    struct spelling {
        std::string records, other, line;  // the record file, and its other spelling
    };
    const std::vector<spelling> spellings = {
        {"disk/c.rec", "disk/C.REC", "recflat disk/c.rec disk/C.REC"},
        {"disk/\xc3\x9c" "ber.rec", "disk/\xc3\xbc" "ber.rec",
         "recflat disk/\xc3\x9c" "ber.rec disk/\xc3\xbc" "ber.rec"},
        {"disk/\xce\xbd\xcf\x8c\xce\xbc\xce\xbf\xcf\x82.rec", "disk/\xce\x9d\xce\x8c\xce\x9c\xce\x9f\xce\xa3.REC",
         "recflat disk/\xce\xbd\xcf\x8c\xce\xbc\xce\xbf\xcf\x82.rec disk/\xce\x9d\xce\x8c\xce\x9c\xce\x9f\xce\xa3.REC"},
        {"disk/d.rec", "bound/D.REC", "recflat disk/d.rec bound/D.REC"},
        {"disk/r.rec", "disk/R.REC", "recflat disk/r.rec - >>disk/R.REC"},
        {"", "", deep + "recflat e.rec E.REC"}};
    const std::string record_bytes = "0002414200034344450000014600";  // some_records
    for (const spelling& c : spellings) {
        if (c.records.empty() && !long_paths)
            continue;
        // Wine can neither read nor name a file that the shell redirected a
        // stream to, and each spelling has a number of its own here.
        if (windows_build() && c.line.find(">>") != std::string::npos)
            continue;
        if (c.records.empty()) {
            ASSERT_TRUE(quietly(in_bash(deep + "printf '\\000\\002AB\\000\\003CDE\\000\\000\\001F\\000' >e.rec")));
            ASSERT_EQ(sh(in_bash(deep + "od -An -tx1 E.REC | tr -d ' '")), record_bytes);
        } else {
            write_file(dir + "/" + c.records, some_records);
            if (read_file(dir + "/" + c.other) != some_records) {
                // Only ASCII letters have a case on this file system: the
                // other name is another file.
                EXPECT_TRUE(std::any_of(c.records.begin(), c.records.end(), [](char b) { return b & 0x80; }))
                    << c.line;
                continue;
            }
        }
        result r = run(c.line);
        EXPECT_EQ(r.status, 3) << c.line;
        const char* check = c.line.find(">>") == std::string::npos ? "out != in" : "in != stdout";
        EXPECT_EQ(r.err, report(check, "src/open_files.cpp")) << c.line;
        if (c.records.empty())
            EXPECT_EQ(sh(in_bash(deep + "od -An -tx1 e.rec | tr -d ' '")), record_bytes) << c.line;
        else
            EXPECT_EQ(read_file(dir + "/" + c.records), some_records) << c.line;
    }
    sh("umount " + dir + "/bound");

    result r = run("recflat disk/c.rec disk/o.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir + "/disk/o.txt"), "AB\r\nCDE\r\nF\r\n");
    // A run again over the last run's text, which has the record file's size
    // and, at exFAT's two seconds, its time.
    write_file(dir + "/disk/even.rec", records({"AB", "CD"}));
    for (int again = 0; again < 2; ++again) {
        r = run("recflat disk/even.rec disk/even.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir + "/disk/even.txt"), "AB\r\nCD\r\n");
    }
    // A log that the shell just emptied, named in another case as the text
    // file, takes no line over the text; a log beside a new text file does.
    // (exFAT's daemon holds the one copy of the volume, so a view of it is
    // asked afresh; fusefat's is another FUSE daemon, which is not.)
    // (Wine can neither read nor name a file that the shell redirected a
    // stream to, and each spelling has a number of its own here.)
    if (std::string(GetParam().name) != "exfat" || windows_build())
        return;
    r = run("cd disk && recflat c.rec O.TXT >o.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, report("out != in", "src/open_files.cpp"));
    EXPECT_EQ(read_file(dir + "/disk/o.txt"), "");
    r = run("cd disk && recflat c.rec new.txt >log.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/disk/log.txt"), done(3));
    EXPECT_EQ(read_file(dir + "/disk/new.txt"), "AB\r\nCDE\r\nF\r\n");
}

INSTANTIATE_TEST_SUITE_P(fuse, case_insensitive_disk, ::testing::Values(
    case_insensitive_case{"exfat", "mkfs.exfat {device}", "mount.exfat-fuse {device} {folder}", true, true},
    case_insensitive_case{"fat", "mkfs.vfat {device}", "fusefat -o rw+ {device} {folder}", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Another mount of one folder shows its files under another device, and FUSE
// or a network may give them numbers of its own: where identities can't tell
// two files apart, the bytes do. Each mount both ways, and redirections onto
// it, with a run that must still convert beside each.
struct mount_case {
    const char* name;
    const char* mount;  // run in the test's folder: shows the files of a in b
    const char* a;
    const char* b;
    bool passes_numbers;  // shows a file by its own inode number through both
};

void PrintTo(const mount_case& c, std::ostream* os)
{
    *os << c.name;
}

class second_mount : public attached_disk, public ::testing::WithParamInterface<mount_case> {
protected:
    bool shown_to_wine() const override { return true; }

    void SetUp() override
    {
        attached_disk::SetUp();
        capture_through_pipes = true;
        if (IsSkipped())
            return;
        // sshfs through the sftp server itself, as ssh would start it.
        write_file(dir + "/sftp", "#!/bin/sh\nexec /usr/lib/openssh/sftp-server\n");
        ASSERT_EQ(::chmod((dir + "/sftp").c_str(), 0755), 0);
        if (!quietly("cd " + dir + " && " + GetParam().mount))
            GTEST_SKIP() << "could not mount: " << GetParam().mount;
    }
    void TearDown() override
    {
        for (const char* folder : {"b", "a", "merged"})
            quietly("umount " + dir + "/" + folder);
        attached_disk::TearDown();
    }
};

TEST_P(second_mount, the_record_file_through_it_is_refused_and_other_files_convert)
{
    const std::string a = GetParam().a, b = GetParam().b;
    const std::string text = "AB\r\nCDE\r\nF\r\n";
    write_file(dir + "/" + a + "/x.rec", some_records);
    const std::pair<std::string, const char*> refused[] = {
        {"recflat " + a + "/x.rec " + b + "/x.rec", "out != in"},
        {"recflat " + b + "/x.rec " + a + "/x.rec", "out != in"},
        {"recflat - " + b + "/x.rec <" + a + "/x.rec", "out != in"},
        {"recflat " + a + "/x.rec - >>" + b + "/x.rec", "in != stdout"},
        {"recflat " + a + "/x.rec o.txt >>" + b + "/x.rec", "in != stdout"},
    };
    // Wine can neither read nor name a file that the shell redirected a
    // stream to: there only its number tells it.
    const bool streams_tell = GetParam().passes_numbers || !windows_build();
    for (const auto& [line, check] : refused) {
        if (!streams_tell && line.find_first_of("<>") != std::string::npos)
            continue;
        result r = run(line);
        EXPECT_EQ(r.status, 3) << line;
        EXPECT_EQ(r.err, report(check, "src/open_files.cpp")) << line;
        EXPECT_EQ(read_file(dir + "/" + a + "/x.rec"), some_records) << line;
    }
    // Standard error there takes neither a report nor the completion line.
    result r;
    if (streams_tell) {
        r = run("recflat " + a + "/x.rec - 2>>" + b + "/x.rec >o.txt");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir + "/" + a + "/x.rec"), some_records);
        EXPECT_EQ(read_file(dir + "/o.txt"), text);
    }
    // Written through one mount just before a run through the other.
    const std::string other_records = records({"GH", "IJK"});
    write_file(dir + "/" + b + "/x.rec", other_records);
    r = run("recflat " + a + "/x.rec " + b + "/x.rec");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(read_file(dir + "/" + b + "/x.rec"), other_records);
    write_file(dir + "/" + a + "/x.rec", some_records);

    // The last run's text, through either mount, and a file that is another.
    write_file(dir + "/" + a + "/kept.txt", "kept");
    for (const std::string& line :
         {"recflat " + a + "/x.rec " + a + "/x.txt", "recflat " + a + "/x.rec " + a + "/x.txt",
          "recflat " + a + "/x.rec " + b + "/x.txt", "recflat " + b + "/x.rec " + a + "/x.txt",
          "recflat " + a + "/x.rec " + b + "/kept.txt"}) {
        r = run(line);
        EXPECT_EQ(r.status, 0) << line << ": " << r.err;
        EXPECT_EQ(r.out, done(3)) << line;
    }
    EXPECT_EQ(read_file(dir + "/" + a + "/x.txt"), text);
    EXPECT_EQ(read_file(dir + "/" + a + "/kept.txt"), text);
    EXPECT_EQ(read_file(dir + "/" + a + "/x.rec"), some_records);
}

INSTANTIATE_TEST_SUITE_P(mounts, second_mount, ::testing::Values(
    mount_case{"bindfs", "mkdir a b && bindfs a b", "a", "b", true},
    mount_case{"overlay", "mkdir lower upper work merged && mount -t overlay overlay "
               "-o lowerdir=lower,upperdir=upper,workdir=work merged", "merged", "upper", true},
    // sshfs numbers files as it meets them: b meets another first, so that
    // one file has two numbers, and only the bytes tell. Its caches are off,
    // so that what one mount wrote is what the other shows when the test
    // looks.
    mount_case{"sshfs", "mkdir shared a b && touch shared/first && o=dir_cache=no,attr_timeout=0,entry_timeout=0 && "
               "sshfs -o $o,ssh_command=$PWD/sftp localhost:$PWD/shared a && "
               "sshfs -o $o,ssh_command=$PWD/sftp localhost:$PWD/shared b && stat b/first", "a", "b", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Folder t, and the same folder m through sshfs from a real sshd on
// loopback, with a key of the test's own and sshfs's caches as they come: a
// view that lags seconds behind what is written to t.
class sshfs_view : public attached_disk {
protected:
    // Wine tells the Windows build neither that a file lies on FUSE nor the
    // name of a file the shell redirected a stream to: it has no view to
    // doubt.
    bool shown_to_wine() const override { return false; }

    void SetUp() override
    {
        attached_disk::SetUp();
        capture_through_pipes = true;
        if (IsSkipped())
            return;
        if (!quietly("command -v /usr/sbin/sshd && command -v sshfs"))
            GTEST_SKIP() << "needs sshd and sshfs (openssh-server, sshfs)";
        make_folder(dir + "/t");
        make_folder(dir + "/m");
        ASSERT_TRUE(quietly("cd " + dir + " && ssh-keygen -q -t ed25519 -N '' -f host_key && "
                            "ssh-keygen -q -t ed25519 -N '' -f user_key && mkdir -p /run/sshd"));
        for (int port = 20000 + ::getpid() % 20000, tries = 0; tries < 20 && !served; ++tries, ++port) {
            write_file(dir + "/sshd_config",
                       "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + dir +
                           "/host_key\nAuthorizedKeysFile " + dir +
                           "/user_key.pub\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                           "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nPidFile " + dir +
                           "/sshd.pid\nSubsystem sftp internal-sftp\n");
            if (!quietly("/usr/sbin/sshd -f " + dir + "/sshd_config"))
                continue;
            served = true;
            if (!quietly("sshfs -o IdentityFile=" + dir + "/user_key,StrictHostKeyChecking=no,"
                         "UserKnownHostsFile=/dev/null,BatchMode=yes,port=" + std::to_string(port) +
                         " root@127.0.0.1:" + dir + "/t " + dir + "/m"))
                GTEST_SKIP() << "could not mount t through sshfs from the test's sshd";
            mounted = dir + "/m";
        }
        if (!served)
            GTEST_SKIP() << "could not start sshd on a free port of loopback";
    }
    void TearDown() override
    {
        detach();
        if (served)
            quietly("kill $(cat " + dir + "/sshd.pid)");
        attached_disk::TearDown();
    }

    bool served = false;
};

// A stream that may be the text file or the record file through another
// view takes none of recflat's lines, whose status stays what it would have
// been; an existing text file that looks empty through the view while the
// record file is not is refused; a new text file converts, and a log beside
// it gets its line.
TEST_F(sshfs_view, no_line_lands_in_a_file_the_view_may_hide)
{
    const std::string text = "AB\r\nCDE\r\nF\r\n";
    const std::string cut = records(lines_of_100(100)) + "\x00\x10" "cut"s;
    write_file(dir + "/t/r.rec", some_records);
    write_file(dir + "/t/cut.rec", cut);
    write_file(dir + "/t/empty.rec", "");
    write_file(dir + "/src.rec", some_records);
    const std::string refused = report("out != in", "src/open_files.cpp");
    const struct {
        std::string line;
        int status;
        std::string out, err;
        std::vector<file_state> files;
    } cases[] = {
        {"recflat r.rec ../m/o.txt >o.txt", 3, "", refused, {{"t/o.txt", ""}}},
        {"recflat r.rec - >o5.txt 2>../m/o5.txt", 0, "", "", {{"t/o5.txt", text}}},
        {"recflat cut.rec ../m/o6.txt 2>o6.txt", 3, "", "", {{"t/o6.txt", ""}, {"t/cut.rec", cut}}},
        {"recflat ../m/empty.rec o2.txt >>empty.rec", 0, "", "", {{"t/empty.rec", ""}, {"t/o2.txt", ""}}},
        {"recflat empty.rec - 2>>../m/empty.rec", 0, "", "", {{"t/empty.rec", ""}}},
        {"recflat r.rec ../m/new.txt >log.txt", 0, "", "", {{"t/log.txt", done(3)}, {"t/new.txt", text}}},
        // The record file written just after the view saw it empty.
        {": >n.rec && ls -l ../m/n.rec >/dev/null && cat ../src.rec >n.rec && stat -c %s ../m/n.rec >../seen && "
         "recflat n.rec ../m/n.rec", 3, "", refused, {{"t/n.rec", some_records}}},
    };
    for (const auto& c : cases) {
        result r = run("cd t && " + c.line);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        for (const auto& [name, bytes] : c.files)
            EXPECT_EQ(read_file(dir + "/" + name), bytes) << c.line << ": " << name;
    }
    // The last row is of a view that lagged: it showed n.rec empty.
    EXPECT_EQ(sh("cat " + dir + "/seen"), "0") << "the view did not lag behind n.rec";
}

// Block nodes stand for devices: another node of the same device, a disk and
// its partition, and a loop device and the file behind it are one storage.
TEST_F(attached_disk, a_block_device_is_known_by_what_it_stands_for)
{
    // One partition from the first megabyte on, in a table after the records,
    // which the zeros after them end.
    std::string disk = some_records + std::string((8 << 20) - some_records.size(), '\0');
    disk.replace(446, 16, "\x00\x00\x00\x00\x83\x00\x00\x00\x00\x08\x00\x00\x00\x38\x00\x00"s);
    disk.replace(510, 2, "\x55\xaa");
    write_file(image, disk);
    attach_loop("-P");
    if (IsSkipped())
        return;
    struct stat device;
    ASSERT_EQ(::stat(loop.c_str(), &device), 0);
    ASSERT_EQ(::mknod((dir + "/node").c_str(), S_IFBLK | 0600, device.st_rdev), 0);
    std::vector<std::pair<std::string, std::string>> pairs = {
        {loop, "node"}, {"node", loop}, {loop, "disk.img"}, {"disk.img", loop}};
    // Loop devices over one image where their ranges meet: all of it, and the
    // partition's range from its offset on.
    const std::string again = another_loop(""), at_partition = another_loop("-o 1048576");
    ASSERT_FALSE(again.empty() || at_partition.empty());
    pairs.insert(pairs.end(), {{loop, again}, {again, loop}, {at_partition, loop}});
    std::string partition = loop + "p1";
    bool partitioned = ::access(partition.c_str(), F_OK) == 0;
    if (partitioned) {
        pairs.push_back({loop, partition});
        pairs.push_back({partition, loop});
        pairs.push_back({partition, at_partition});
        pairs.push_back({at_partition, partition});
    }
    for (const auto& [records, text] : pairs) {
        result r = run("recflat " + records + " " + text);
        EXPECT_EQ(r.status, 3) << records << " " << text;
        EXPECT_EQ(r.err, report("out != in", "src/open_files.cpp")) << records << " " << text;
        EXPECT_TRUE(read_file(image) == disk) << records << " " << text << ": the disk was written";
    }
    // Ranges of one image that don't meet are other storage: the text goes
    // into the fifth megabyte.
    const std::string first = another_loop("--sizelimit 1048576"),
                      fifth = another_loop("-o 4194304 --sizelimit 1048576");
    ASSERT_FALSE(first.empty() || fifth.empty());
    result r = run("recflat " + first + " " + fifth);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(image).substr(4 << 20, 12), "AB\r\nCDE\r\nF\r\n");
    EXPECT_EQ(read_file(image).substr(0, some_records.size()), some_records);
    if (!partitioned)
        GTEST_SKIP() << "this kernel found no partition on a partitioned loop device; the rest passed";
}

// A disk that fails only when the system puts the text on it, after every
// write succeeded: a loop device whose image lies on a tmpfs too small for it,
// with ext4 on it. The cache takes every write; the write-back finds the tmpfs
// full.
class disk_failing_at_write_back : public attached_disk {
protected:
    bool shown_to_wine() const override { return true; }

    void SetUp() override
    {
        attached_disk::SetUp();
        if (IsSkipped())
            return;
        small = dir + "/small";
        make_folder(small);
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=6m") != 0)
            GTEST_SKIP() << "mounting a 6 MiB tmpfs failed: " << std::strerror(errno);
        image = small + "/disk.img";
        ASSERT_TRUE(quietly("truncate -s 64M " + image));
        attach_loop();
        if (IsSkipped())
            return;
        make_folder(dir + "/disk");
        ASSERT_TRUE(quietly("mkfs.ext4 -q -O ^has_journal -E nodiscard " + loop));
        ASSERT_TRUE(quietly("mount " + loop + " " + dir + "/disk"));
        mounted = dir + "/disk";
    }
    void TearDown() override
    {
        detach();  // the image lies on the small tmpfs
        if (!small.empty())
            ::umount2(small.c_str(), MNT_DETACH);
        attached_disk::TearDown();
    }

    std::string small;
};

// 20 MB of text on a disk with room for 6: status 0 would be a lie. The
// device itself as the text file may refuse a write once its write-back
// failed, before the close.
TEST_F(disk_failing_at_write_back, the_failure_is_reported_not_done)
{
    write_file(dir + "/in.rec", records(lines_of_100(200000)));
    const std::string at_close = report("fclose(out) == 0", "src/recflat.cpp");
    const std::string at_write = report("result >= 0", "src/output_stream.cpp");
    // For scratch files the text may stay in the cache, and status 0 says only
    // that the system took every write.
    result r = run("RECFLAT_SYNC=0 recflat in.rec disk/scratch.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, done(200000));
    for (const std::string& text : {"disk/out.txt"s, loop}) {
        if (text == loop && windows_build())
            continue;  // Wine shows no block device
        // The device takes text once no mount uses it.
        if (text == loop && quietly("umount " + mounted))
            mounted.clear();
        r = run("recflat in.rec " + text);
        EXPECT_EQ(r.status, 3) << text;
        EXPECT_EQ(r.out, "") << text;
        if (text == loop && r.err == at_write)
            continue;
        EXPECT_EQ(r.err, at_close) << text;
    }
}

// A nearly full ext4 refuses a megabyte's write whole where smaller writes
// would still fit: the text file keeps all but a block or two of what dd
// bs=4096 keeps of the same text on another copy of the same disk. That holds
// where the disk has no room for the text's reservation (prose larger than
// what is free), and where the reservation takes the disk and the text goes
// on past it (LFs alone, whose text is twice the records).
class nearly_full_disk : public attached_disk {
protected:
    bool shown_to_wine() const override { return true; }
};

TEST_F(nearly_full_disk, keeps_every_block_that_fits)
{
    ASSERT_TRUE(quietly("mkfs.ext4 -q -F " + image));
    make_folder(dir + "/disk");
    const std::vector<std::string> prose = lines_of_100(20000), of_lfs(12000, std::string(100, '\n'));
    int copies = 0;
    const struct {
        const char* name;
        const std::vector<std::string>& texts;
        long beyond_records;  // KiB free past the record file's size, or 0: free_kib alone
    } cases[] = {{"no room for the reservation", prose, 0},
                 {"the reservation takes the disk", of_lfs, 1}};
    for (const auto& c : cases)
    for (long free_kib : {100, 300, 700}) {
        const std::string expected = expand(lines(c.texts));
        write_file(dir + "/in.rec", records(c.texts));
        write_file(dir + "/expected.txt", expected);
        long free = free_kib * 1024 + (c.beyond_records ? static_cast<long>(records(c.texts).size()) : 0);
        // Fills a new copy of the disk until free bytes are left, runs the
        // line, and gives what the file holds. (A copy of its own each time:
        // the loop device of the last may still hold the file it used.)
        auto kept = [&](const std::string& line) {
            const std::string copy = dir + "/copy" + std::to_string(copies++) + ".img";
            EXPECT_TRUE(quietly("cp " + image + " " + copy));
            EXPECT_TRUE(quietly("mount -o loop " + copy + " " + dir + "/disk"));
            EXPECT_TRUE(quietly("cd " + dir + "/disk && fallocate -l $(( $(df -B1 --output=avail . | tail -n 1) - " +
                                std::to_string(free) + " )) fill"))
                << sh("df -B1 --output=avail,size " + dir + "/disk | tail -n 1");
            int status = line.rfind("recflat ", 0) == 0
                             ? run(line).status
                             : std::system(("cd " + dir + " && " + line).c_str());
            std::string text = read_file(dir + "/disk/out.txt");
            EXPECT_TRUE(quietly("umount " + dir + "/disk"));
            quietly("rm -f " + copy);
            return std::pair{status, text};
        };
        auto [dd_status, by_blocks] = kept("dd if=expected.txt of=disk/out.txt bs=4096 status=none");
        auto [status, text] = kept("recflat in.rec disk/out.txt");
        EXPECT_NE(dd_status, 0) << c.name << ", " << free << " bytes free: dd fitted it all";
        EXPECT_EQ(status, 3) << c.name << ", " << free << " bytes free";
        EXPECT_TRUE(expected.compare(0, text.size(), text) == 0) << c.name << ", " << free << " bytes free";
        EXPECT_GE(text.size() + 8192, by_blocks.size()) << c.name << ", " << free << " bytes free: recflat kept "
                                                        << text.size() << " bytes, dd " << by_blocks.size();
    }
}

// On ext4, the text file's space is reserved as the run starts, as much as
// the record file's size, and what the text did not take is given back before
// the run ends: after a run that ends well and after a failed check, the file
// takes the blocks of its size, and at most one block more of the file
// system's own (du against ls), whether its text is smaller than the record
// file or larger.
class reserving_disk : public attached_disk {
protected:
    bool shown_to_wine() const override { return true; }

    void SetUp() override
    {
        attached_disk::SetUp();
        if (IsSkipped())
            return;
        // Room enough that the text's space is reserved at all (64 MiB free).
        ASSERT_TRUE(quietly("truncate -s 400M " + image + " && mkfs.ext4 -q -F -b 4096 " + image));
        make_folder(dir + "/disk");
        ASSERT_TRUE(quietly("mount -o loop " + image + " " + dir + "/disk"));
        mounted = dir + "/disk";
    }
};

TEST_F(reserving_disk, the_text_file_takes_the_blocks_of_its_size_alone)
{
    // Records whose lines end at a NUL: their text is a thirtieth of them.
    const std::vector<std::string> cut_at_nul(10000, "short\0"s + std::string(200, 'z')),
        as_cut(10000, "short");
    const std::vector<std::string> prose = lines_of_100(20000), of_lfs(12000, std::string(100, '\n'));
    const struct {
        const char* name;
        std::string records;
        std::string text;  // the whole text, or the whole blocks before the failure
        int status;
        const char* settings;
    } cases[] = {
        {"prose", records(prose), expand(lines(prose)), 0, ""},
        {"a text smaller than the records", records(cut_at_nul), expand(lines(as_cut)), 0, ""},
        {"the same, left in the cache", records(cut_at_nul), expand(lines(as_cut)), 0, "RECFLAT_SYNC=0 "},
        {"a text larger than the records", records(of_lfs), expand(lines(of_lfs)), 0, ""},
        {"a failed check", records(cut_at_nul) + "\x00\x10" "cut"s, first_blocks(as_cut, 14), 3, ""},
    };
    for (const auto& c : cases) {
        write_file(dir + "/in.rec", c.records);
        result r = run(std::string(c.settings) + "recflat in.rec disk/out.txt");
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(read_file(dir + "/disk/out.txt") == c.text) << c.name;
        struct stat status;
        ASSERT_EQ(::stat((dir + "/disk/out.txt").c_str(), &status), 0);
        long long whole_blocks = (status.st_size + 4095) / 4096 * 4096;
        EXPECT_LE(status.st_blocks * 512LL, whole_blocks + 4096)
            << c.name << ": " << status.st_blocks * 512LL << " bytes of the disk for " << status.st_size;
        EXPECT_TRUE(quietly("rm " + dir + "/disk/out.txt"));
    }
}

// What is reserved ahead of the writes stays within 8 MiB and a 64th of what
// is free, so a stopped run leaves others room; on a disk with less than 64
// MiB free nothing is, and twelve conversions at once through the README's
// recipe each fit in what the disk has, though their record files are each
// much larger than what is free.
TEST_F(reserving_disk, holds_little_ahead_of_the_text)
{
    if (windows_build())
        GTEST_SKIP() << "POSIX only: strace";
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs strace";
    write_file(dir + "/in.rec", records(lines_of_100(200000)));
    struct statvfs disk;
    ASSERT_EQ(::statvfs((dir + "/disk").c_str(), &disk), 0);
    const long long most = std::min<long long>(8 << 20, disk.f_bavail * disk.f_frsize / 64);
    result r = run("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                   "strace -f -o trace -e trace=fallocate,write recflat in.rec disk/out.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // The writes of the text are those of the descriptor that fallocate names.
    std::ifstream trace(dir + "/trace");
    long long text_fd = -1, written = 0, reservations = 0;
    for (std::string line; std::getline(trace, line);) {
        long long fd, offset, size, result;
        std::size_t call = line.find("fallocate("), write = line.find("write("), equals = line.rfind(") = ");
        if (equals == std::string::npos)
            continue;
        result = std::atoll(line.c_str() + equals + 4);
        if (call != std::string::npos &&
            std::sscanf(line.c_str() + call, "fallocate(%lld, FALLOC_FL_KEEP_SIZE, %lld, %lld)", &fd, &offset,
                        &size) == 3) {
            text_fd = fd;
            ++reservations;
            EXPECT_LE(offset + size - written, most) << "held ahead of " << written << " bytes written: " << line;
        } else if (write != std::string::npos && std::sscanf(line.c_str() + write, "write(%lld,", &fd) == 1 &&
                   fd == text_fd && result > 0) {
            written += result;
        }
    }
    EXPECT_GE(reservations, 2);
    EXPECT_EQ(written, static_cast<long long>(read_file(dir + "/disk/out.txt").size()));

    // 32 MiB free; twelve record files of 24 MiB, whose texts take 2 MiB each.
    ASSERT_TRUE(quietly("rm -f " + dir + "/disk/out.txt"));
    make_folder(dir + "/disk/records");
    std::string fixed;
    std::size_t text_size = 0;
    for (int at = 0; at < 24 * 1024 * 1024 / 80; ++at) {
        std::string line = std::to_string(at % 100000);
        fixed += line + std::string(80 - line.size(), ' ');
        text_size += line.size() + 2;
    }
    write_file(dir + "/disk/records/0.rec", fixed);
    ASSERT_TRUE(quietly("cd " + dir + "/disk/records && for i in $(seq 11); do cp 0.rec $i.rec; done && "
                        "fallocate -l $(( $(df -B1 --output=avail . | tail -n 1) - 32 * 1048576 )) ../fill"));
    r = run("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
            "strace -f -o trace -e trace=fallocate recflat --layout fixed:80 disk/records/0.rec disk/records/0.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/trace").find("fallocate("), std::string::npos) << "reserved with 32 MiB free";
    ASSERT_TRUE(quietly("rm " + dir + "/disk/records/0.txt"));
    r = run("find disk/records -name '*.rec' -type f -print0 |\n"
            "  xargs -0 -n 1 -P 12 sh -c \\\n"
            "    ' recflat --layout fixed:80 \"$1\" \"${1%.rec}.txt.part\" >/dev/null && "
            "mv \"${1%.rec}.txt.part\" \"${1%.rec}.txt\" ||\n"
            "       { echo \"recflat failed: $1\" >&2; exit 1; }' sh");
    EXPECT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(read_file(dir + "/disk/records/" + std::to_string(i) + ".txt").size(), text_size) << i;
}

// The reservation is made where it gains alone: on ext4, for a record file
// larger than a read; not on tmpfs, nor through FUSE (bindfs over the same
// ext4), nor for a short file.
TEST_F(reserving_disk, reserves_on_ext4_for_a_long_text_alone)
{
    if (windows_build())
        GTEST_SKIP() << "POSIX only: strace";
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs strace";
    make_folder(dir + "/shm");
    ASSERT_EQ(::mount("tmpfs", (dir + "/shm").c_str(), "tmpfs", 0, "size=16m"), 0) << std::strerror(errno);
    const std::string long_records = records(lines_of_100(20000));
    auto fallocates = [&](const std::string& records, const std::string& text) {
        write_file(dir + "/in.rec", records);
        result r = run("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                       "strace -o trace -e trace=fallocate recflat in.rec " + text);
        EXPECT_EQ(r.status, 0) << text << ": " << r.err;
        return read_file(dir + "/trace");
    };
    const std::regex reserved("fallocate\\([0-9]+, FALLOC_FL_KEEP_SIZE, 0, " +
                              std::to_string(long_records.size()) + "\\) = 0\n");
    std::string trace = fallocates(long_records, "disk/out.txt");
    EXPECT_TRUE(std::regex_search(trace, reserved)) << trace;
    trace = fallocates(long_records, "shm/out.txt");
    EXPECT_EQ(trace.find("fallocate"), std::string::npos) << trace;
    trace = fallocates(some_records, "disk/short.txt");
    EXPECT_EQ(trace.find("fallocate"), std::string::npos) << trace;
    ::umount2((dir + "/shm").c_str(), MNT_DETACH);
    make_folder(dir + "/fuse");
    if (!quietly("bindfs " + dir + "/disk " + dir + "/fuse"))
        GTEST_SKIP() << "could not mount: bindfs; the rest passed";
    trace = fallocates(long_records, "fuse/out.txt");
    EXPECT_EQ(trace.find("fallocate"), std::string::npos) << trace;
    EXPECT_TRUE(quietly("umount " + dir + "/fuse"));
}

}  // namespace
