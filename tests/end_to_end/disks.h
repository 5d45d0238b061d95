// The fixture of the rows that attach a disk image, and mount file systems on it.
#ifndef RECFLAT_TESTS_DISKS_H
#define RECFLAT_TESTS_DISKS_H

#include <cstdio>
#include <cstdlib>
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

#endif
