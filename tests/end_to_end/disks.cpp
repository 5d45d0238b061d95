// Disks that fill, block devices, and a disk that fails at write-back.

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "disks.h"

namespace {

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
                    report("result >= 0")},
    small_disk_case{"full_in_the_middle_with_le16", lines_of_100(2000), "",
                    report("result >= 0"), true},
    small_disk_case{"full_at_the_final_write_out", filling_lines(), "",
                    report("fclose(out) == 0")},
    small_disk_case{"full_before_a_cut_record", lines_of_100(2000), "\x00\x10" "cut"s,
                    report("result >= 0")}),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(r.err, report("out != stdout"));
    EXPECT_TRUE(read_file(loop).substr(0, kept.size()) == kept) << "the device was written";

    write_file(loop, some_records);
    r = run("recflat " + loop + " " + loop);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, report("out != in"));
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
        EXPECT_EQ(r.err, report("out != in")) << device;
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
    EXPECT_EQ(hidden.err, report("out != in"));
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
    EXPECT_EQ(r.err, report("out != in"));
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
        EXPECT_EQ(r.err, report("out != in")) << records << " " << text;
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

// 20 MB of text on a disk with room for 6: status 0 would be a lie. The
// device itself as the text file may refuse a write once its write-back
// failed, before the close.
TEST_F(disk_failing_at_write_back, the_failure_is_reported_not_done)
{
    write_file(dir + "/in.rec", records(lines_of_100(200000)));
    const std::string at_close = report("fclose(out) == 0");
    const std::string at_write = report("result >= 0");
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

}  // namespace
