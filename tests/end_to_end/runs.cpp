#include "runs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <regex>

std::string recflat_command()
{
    const char* command = std::getenv("RECFLAT_COMMAND");
    return command && *command ? command : RECFLAT_DEFAULT_COMMAND;
}

bool windows_build()
{
    std::string command = recflat_command();
    return command.size() > 4 && command.compare(command.size() - 4, 4, ".exe") == 0;
}

std::string stdout_line(const std::string& text)
{
    return text + (windows_build() ? "\r\n" : "\n");
}

std::string usage()
{
    return stdout_line("Usage: recflat in.ASCII out.TXT");
}

std::string done(long long count)
{
    return stdout_line("Done, " + std::to_string(count) + " lines converted");
}

std::string option_line(const std::string& text)
{
    return stdout_line("recflat: " + text);
}

// The place comes from the build's table, so that moving code keeps the rows
// true while a report that names another line still fails them.
std::string report_line(const std::string& text)
{
    for (std::size_t at = 0; at < check_place_count; ++at)
        if (check_places[at].text == text)
            return "Assertion failed: " + text + ", file " + check_places[at].file + ", line " +
                   std::to_string(check_places[at].line);
    ADD_FAILURE() << "no check \"" << text << "\" in src/";
    return "Assertion failed: " + text + ", file (no such check), line 0";
}

std::string report(const std::string& text)
{
    return report_line(text) +
           "\r\n\r\nThis application has requested the Runtime to terminate it in an unusual way.\n"
           "Please contact the application's support team for more information.\r\n";
}

std::vector<std::string> lines_of_100(int count)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(std::string(49, 'a' + i % 26) + "\n" + std::string(49, '0' + i % 10));
    return texts;
}

std::string lines(const std::vector<std::string>& texts)
{
    std::size_t size = 0;
    for (const std::string& text : texts)
        size += text.size() + 1;
    std::string written;
    written.reserve(size);
    for (const std::string& text : texts)
        written.append(text).append(1, '\n');
    return written;
}

std::string first_blocks(const std::vector<std::string>& texts, std::size_t blocks)
{
    return expand(lines(texts).substr(0, blocks * 4096));
}

void make_folder(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
}

std::string through_terminal(const std::string& written)
{
    std::string sent;
    for (char c : written)
        sent += c == '\n' ? "\r\n" : std::string(1, c);
    return sent;
}

void expect_reason_on_terminal(const std::string& sent, const std::string& check, const std::string& why,
                               bool system_words)
{
    if (!windows_build()) {
        EXPECT_EQ(sent, through_terminal(report(check) + "recflat: " + why + "\r\n"));
        return;
    }
    // Wine's console draws what it is sent with escape sequences of its own,
    // spaces and line ends among them, and the system's words are Wine's: the
    // report's first line, then the line up to those words.
    auto drawn = [](const std::string& text) {
        std::string plain = std::regex_replace(text, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
        for (char drawn_apart : {' ', '\r', '\n'})
            plain.erase(std::remove(plain.begin(), plain.end(), drawn_apart), plain.end());
        return plain;
    };
    std::string first = report_line(check);
    std::size_t words = system_words ? why.rfind(": ") : std::string::npos;
    std::string said = "recflat: " + (words == std::string::npos ? why : why.substr(0, words + 2));
    std::string shown = drawn(sent);
    std::size_t at = shown.find(drawn(first));
    EXPECT_EQ(at, 0u) << "sent: " << sent;
    EXPECT_NE(shown.find(drawn(said), at), std::string::npos) << "sent: " << sent;
}

void PrintTo(const run_case& c, std::ostream* os)
{
    *os << c.name;
}

// Each byte's UTF-8 as iconv decodes it from the page; for bytes, the byte.
std::vector<std::string> characters_of(const std::string& page, const std::string& dir)
{
    std::vector<std::string> table;
    if (page == "bytes") {
        for (int byte = 0; byte < 256; ++byte)
            table.emplace_back(1, static_cast<char>(byte));
        return table;
    }
    // Each byte behind a NUL, which every page decodes alone and no other
    // byte into: iconv -c leaves out a byte it has no character for, and the
    // NULs keep the places of the others.
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += "\0"s + static_cast<char>(byte);
    write_file(dir + "/all.bin", all);
    std::string iconv = "iconv -c -f " + page + " -t UTF-8 '" + dir + "/all.bin' >'" + dir + "/all.txt'";
    EXPECT_EQ(std::system(iconv.c_str()), 0) << iconv;
    std::string utf8 = read_file(dir + "/all.txt");
    EXPECT_EQ(utf8.substr(0, 2), "\0\0"s) << page;
    table.emplace_back(1, '\0');
    for (std::size_t at = 2; at < utf8.size();) {
        EXPECT_EQ(utf8[at], '\0') << page;
        std::size_t end = std::min(utf8.find('\0', at + 1), utf8.size());
        table.push_back(utf8.substr(at + 1, end - at - 1));
        at = end;
    }
    EXPECT_EQ(table.size(), 256u) << page;
    return table;
}
