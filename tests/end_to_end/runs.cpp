#include "runs.h"

#include <sys/stat.h>

#include <cstring>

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

void PrintTo(const run_case& c, std::ostream* os)
{
    *os << c.name;
}
