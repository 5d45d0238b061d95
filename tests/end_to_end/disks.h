// The fixtures of the rows that attach a disk image, and mount file systems on it.
#ifndef RECFLAT_TESTS_DISKS_H
#define RECFLAT_TESTS_DISKS_H

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runs.h"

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

// An ext4 on a loop device with room enough that a long file's space is
// reserved ahead of its writes.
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

#endif
