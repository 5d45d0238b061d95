// What only the Windows build meets: file systems without identities, names in
// UTF-16, starts without standard handles, named pipes, cmd, Ctrl-C.

#include <algorithm>
#include <fstream>
#include <sstream>

#include "runs.h"

namespace {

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
    EXPECT_EQ(r.err, report("out != in"));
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
    EXPECT_EQ(r.err, report("in"));
    EXPECT_FALSE(std::ifstream(dir + "/o.txt")) << "the text file was created";

    write_file(dir + "/in.rec", some_records);
    r = launch(u"in.rec b\xD800.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, report("out"));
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
        reports += report("result == len");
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

}  // namespace
