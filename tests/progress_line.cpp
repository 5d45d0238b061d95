// When the progress line shows, what it says, and the bytes that rewrite and
// erase it, on every build (the Windows one under Wine, whose console the
// end-to-end table can't give it).

#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "progress.h"

using namespace recflat;

namespace {

TEST(progress, shows_after_the_delay_and_at_most_once_an_interval)
{
    struct {
        bool on;
        std::size_t width;  // a line is on the terminal
        double since_start, since_shown;
        bool due;
    } cases[] = {
        {true, 0, 0.5, 0.5, false},   // a short run shows nothing
        {true, 0, 1.01, 1.01, true},  // the first line, a second in
        {true, 40, 1.2, 0.1, false},  // not again so soon
        {true, 40, 1.3, 0.25, true},
        {true, 40, 90, 30, true},     // after a long wait for input
        {false, 0, 90, 90, false},    // not a terminal, or turned off
    };
    for (const auto& c : cases) {
        progress p;
        start_progress(p, c.on, -1);
        p.width = c.width;
        double now = 1000;
        p.started = now - c.since_start;
        p.shown_at = now - c.since_shown;
        EXPECT_EQ(progress_due(p, now), c.due)
            << c.since_start << " s in, " << c.since_shown << " s after the last line";
    }
}

TEST(progress, says_how_much_is_read_the_lines_and_the_rate)
{
    struct {
        std::int64_t read, size, lines;
        double seconds;
        const char* line;
    } cases[] = {
        {1536, 4096, 20, 1.5, "recflat: 1.5 KiB of 4.0 KiB (37%), 20 lines, 1.0 KiB/s"},
        {3LL << 30, 12LL << 30, 51000000, 4,
         "recflat: 3.0 GiB of 12.0 GiB (25%), 51000000 lines, 768.0 MiB/s"},
        {5LL << 40, 5LL << 40, 7, 8, "recflat: 5.0 TiB of 5.0 TiB (100%), 7 lines, 640.0 GiB/s"},
        // A file that grew while it was read, and an empty one.
        {9000, 4000, 3, 3, "recflat: 8.8 KiB of 3.9 KiB (100%), 3 lines, 2.9 KiB/s"},
        {0, 0, 0, 2, "recflat: 0 B of 0 B (100%), 0 lines, 0 B/s"},
        // A pipe or a device has no size.
        {10 << 20, -1, 100000, 2, "recflat: 10.0 MiB read, 100000 lines, 5.0 MiB/s"},
        {700, -1, 1, 1.5, "recflat: 700 B read, 1 lines, 467 B/s"},
    };
    for (const auto& c : cases) {
        char line[120];
        std::size_t length = describe_progress(line, sizeof line, c.read, c.size, c.lines, c.seconds);
        EXPECT_EQ(std::string(line, length), c.line);
    }
    // Cut to the room there is.
    char small[10];
    EXPECT_EQ(describe_progress(small, sizeof small, 1, 2, 3, 4), sizeof small - 1);
    EXPECT_STREQ(small, "recflat: ");
}

// Standard error into a file while the line is shown, rewritten and erased.
TEST(progress, rewritten_in_place_then_erased)
{
    const std::string errors = "progress-line-errors";
    int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    int saved = ::dup(2);
    ASSERT_NE(::dup2(file, 2), -1);  // 2 on POSIX, 0 on Windows
    ::close(file);

    progress p;
    start_progress(p, true, 4 << 20);
    show_progress(p, 0, 12345);  // too soon
    p.started -= 1e6;            // so that the rate is 0 B/s
    p.shown_at = p.started;
    show_progress(p, 0, 12345);
    show_progress(p, 0, 7);      // too soon again
    p.shown_at -= 1;
    show_progress(p, 0, 7);
    erase_progress(p);
    erase_progress(p);           // nothing is left to erase

    progress off;
    start_progress(off, false, -1);
    off.started -= 1e6;
    show_progress(off, 0, 1);
    erase_progress(off);

    ::dup2(saved, 2);
    ::close(saved);
    const std::string first = "recflat: 0 B of 4.0 MiB (0%), 12345 lines, 0 B/s";
    const std::string second = "recflat: 0 B of 4.0 MiB (0%), 7 lines, 0 B/s";
    std::ifstream file_read(errors, std::ios::binary);
    std::string written{std::istreambuf_iterator<char>(file_read), {}};
    file_read.close();
    std::remove(errors.c_str());
    EXPECT_EQ(written, "\r" + first + "\r" + second + std::string(4, ' ') + "\r" +
                                     std::string(second.size(), ' ') + "\r");
}

}  // namespace
