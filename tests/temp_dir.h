// A folder of its own for each test, removed after it, and whole files read and
// written as bytes.
#ifndef RECFLAT_TESTS_TEMP_DIR_H
#define RECFLAT_TESTS_TEMP_DIR_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

inline std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class temp_dir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/recflat-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

#endif
