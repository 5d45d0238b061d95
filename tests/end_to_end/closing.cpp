// How a run ends its text file: a close a signal interrupts, and the folder
// flushed.

#include <regex>

#include "runs.h"

namespace {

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
    EXPECT_EQ(r.err, report("fclose(out) == 0"));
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

}  // namespace
