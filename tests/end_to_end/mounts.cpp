// Other file systems and other views of one: the same numbers elsewhere,
// letter case ignored, a second mount, and a view that lags.

#include <sys/stat.h>

#include <algorithm>

#include "disks.h"

namespace {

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
        EXPECT_EQ(r.err, report("out != in"));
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
        EXPECT_EQ(r.err, report(check)) << c.line;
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
    EXPECT_EQ(r.err, report("out != in"));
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
        EXPECT_EQ(r.err, report(check)) << line;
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
    const std::string refused = report("out != in");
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

}  // namespace
