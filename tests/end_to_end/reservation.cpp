// The text file's space: reserved ahead on ext4 and given back, and a nearly
// full disk that refuses a large write whole.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include "disks.h"

namespace {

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
    std::vector<std::string> numbers;
    std::size_t text_size = 0;
    for (int at = 0; at < 24 * 1024 * 1024 / 80; ++at) {
        numbers.push_back(std::to_string(at % 100000));
        text_size += numbers.back().size() + 2;
    }
    write_file(dir + "/disk/records/0.rec", fixed(numbers, 80));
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
