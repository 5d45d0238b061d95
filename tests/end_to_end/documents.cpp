// The documents a user reads, against the program's checks and reports.

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "runs.h"

namespace {

// The documents a user reads name every check the program can report, and a
// report they show is the program's own, to the line: where the build finds
// its check, and for a cut record, what the program wrote.
TEST_F(recflat_runs, the_documents_and_the_report_name_every_check_and_show_true_reports)
{
    const std::string source = RECFLAT_SOURCE_DIR;
    std::vector<std::string> checks;
    for (std::size_t at = 0; at < check_place_count; ++at)
        checks.push_back(check_places[at].text);
    EXPECT_GE(checks.size(), 14u) << "the checks were not found in the source";
    // Each has its words in the report's table, the way back's, its layout's or
    // the print controls'.
    std::string table = read_file(source + "/src/report.cpp") + read_file(source + "/src/build_loop.cpp") +
                        read_file(source + "/src/print_control.cpp");
    for (const auto& file : std::filesystem::directory_iterator(source + "/src"))
        if (file.path().filename().string().rfind("layout_", 0) == 0)
            table += read_file(file.path().string());
    for (const std::string& name : checks)
        EXPECT_NE(table.find("{\"" + name + "\","), std::string::npos) << "the report has no row for " << name;

    write_file(dir + "/in.rec", "\x00\x05" "AB"s);
    result cut = run("recflat in.rec o.txt");
    const std::string cut_line = cut.err.substr(0, cut.err.find("\r\n"));
    EXPECT_EQ(cut_line.rfind("Assertion failed: result == len, ", 0), 0u) << cut.err;
    const std::regex example(R"re(Assertion failed: ([^\n]+?), file (\S+), line (\d+))re");
    for (const char* document : {"README.md", "packaging/README-windows.txt", "recflat.1"}) {
        std::string text = read_file(source + "/" + document);
        ASSERT_FALSE(text.empty()) << document;
        for (const std::string& name : checks)
            EXPECT_NE(text.find(name), std::string::npos) << document << " does not name " << name;
        for (std::sregex_iterator at(text.begin(), text.end(), example), end; at != end; ++at) {
            std::string shown = (*at)[0];
            EXPECT_EQ(shown, report_line((*at)[1])) << document;
            if ((*at)[1] == "result == len") {
                EXPECT_EQ(shown, cut_line) << document;
            }
        }
    }
}

// The table of layouts in docs/layouts.md has a row for each layout the
// program takes, as its option's error lists them, and no other.
TEST_F(recflat_runs, the_layouts_document_shows_each_layout_of_the_program)
{
    const std::string prefix = "recflat: x is no layout: --layout takes ";
    result r = run("recflat --layout x in.rec out.txt");
    ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    std::string values = r.err.substr(prefix.size(), r.err.find(" (") - prefix.size());
    std::set<std::string> program;
    for (std::size_t at = 0; at < values.size();) {
        std::size_t comma = values.find(", ", at);
        std::string value = values.substr(at, comma - at);
        program.insert(value.substr(0, value.find(':')));
        at = comma == std::string::npos ? values.size() : comma + 2;
    }
    EXPECT_GE(program.size(), 5u) << values;
    std::set<std::string> documented;
    std::istringstream document(read_file(RECFLAT_SOURCE_DIR "/docs/layouts.md"));
    const std::regex row(R"re(^\| `([a-z0-9-]+)[`:])re");
    for (std::string line; std::getline(document, line);) {
        std::smatch found;
        if (std::regex_search(line, found, row))
            documented.insert(found[1]);
    }
    EXPECT_EQ(documented, program);
}

}  // namespace
