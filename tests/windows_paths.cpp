// How a path is handed to the Windows system: a long one takes its \\?\ form.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>

#include "files.h"

using namespace recflat;

namespace {

std::wstring current_folder()
{
    wchar_t folder[MAX_PATH * 4];
    DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, folder);
    std::wstring path(folder, length);
    return path.back() == L'\\' ? path : path + L'\\';
}

// Runs system_path into a buffer of room characters, the terminator included. The buffer starts
// full of '#', so a result written without its terminator shows up as trailing '#' characters
// instead of passing by luck.
std::wstring handed(const std::wstring& path, std::size_t room = 32768)
{
    std::wstring to(room, L'#');
    if (!system_path(path.c_str(), to.data(), room))
        return L"(refused)";
    return to.c_str();
}

const std::wstring part(200, L'p');  // two of these make a path too long for MAX_PATH

struct path_case {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::wstring given;
    // {drive} stands for the first two characters of the current folder, such as C:.
    std::wstring expected;  // {cwd} stands for the current folder
};

// GoogleTest finds this by argument-dependent lookup and prints the short name for a failing case.
void PrintTo(const path_case& c, std::ostream* os)
{
    *os << c.name;
}

class system_path_test : public ::testing::TestWithParam<path_case> {};

TEST_P(system_path_test, long_paths_take_the_unlimited_form)
{
    std::wstring expected = GetParam().expected;
    // The placeholders are filled in at run time, since the folder the tests start in varies. Only
    // the first occurrence of each is replaced.
    for (const auto& [name, value] : {std::pair{std::wstring(L"{cwd}"), current_folder()},
                                      std::pair{std::wstring(L"{drive}"), current_folder().substr(0, 2)}})
        if (std::size_t at = expected.find(name); at != std::wstring::npos)
            expected.replace(at, name.size(), value);
    EXPECT_EQ(handed(GetParam().given), expected);
}

// 407 characters with no root, so each case can put its own prefix in front.
const std::wstring deep = part + L"\\" + part + L"\\r.rec";

// The Q: case expects the root of that drive, so it relies on the process having no other current
// folder there.
INSTANTIATE_TEST_SUITE_P(paths, system_path_test, ::testing::Values(
    path_case{"short_relative_as_given", L"in.rec", L"in.rec"},
    path_case{"short_device_as_given", L"NUL", L"NUL"},
    path_case{"short_with_slashes_as_given", L"a/b/../c.rec", L"a/b/../c.rec"},
    path_case{"relative", deep, L"\\\\?\\{cwd}" + deep},
    path_case{"absolute", L"C:\\" + deep, L"\\\\?\\C:\\" + deep},
    path_case{"drive_relative", L"Q:" + deep, L"\\\\?\\Q:\\" + deep},
    path_case{"rooted_on_the_current_drive", L"\\" + deep, L"\\\\?\\{drive}\\" + deep},
    path_case{"share", L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
    path_case{"already_unlimited", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
    // The system's own forms of a full path, with either slash: a long one
    // takes the literal form of the same path, never that of a share.
    path_case{"literal_with_forward_slashes", L"//?/C:/" + part + L"/" + part + L"/r.rec",
              L"\\\\?\\C:\\" + deep},
    path_case{"device", L"\\\\.\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
    path_case{"device_with_forward_slashes", L"//./C:/" + part + L"/" + part + L"/r.rec",
              L"\\\\?\\C:\\" + deep},
    path_case{"device_with_both_slashes", L"\\\\./C:\\" + deep, L"\\\\?\\C:\\" + deep},
    path_case{"object_manager_as_given", L"\\??\\C:\\" + deep, L"\\??\\C:\\" + deep},
    path_case{"short_pipe_as_given", L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
    path_case{"short_literal_with_forward_slashes_as_given", L"//?/C:/x.rec", L"//?/C:/x.rec"},
    path_case{"forward_slashes", L"C:/" + part + L"/" + part + L"/r.rec", L"\\\\?\\C:\\" + deep},
    path_case{"dot_dot", L"C:\\x\\..\\" + deep, L"\\\\?\\C:\\" + deep},
    path_case{"dot", L"C:\\.\\" + part + L"\\.\\" + part + L"\\r.rec", L"\\\\?\\C:\\" + deep}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(system_path, refuses_what_does_not_fit)
{
    // The name has 6 characters and needs a seventh for the terminator.
    EXPECT_EQ(handed(L"in.rec", 6), L"(refused)");
    EXPECT_EQ(handed(L"in.rec", 7), L"in.rec");
    EXPECT_EQ(handed(L"C:\\" + deep, deep.size() + 4), L"(refused)");
}

}  // namespace
