// Runs over many records: every code page and random records of every layout
// against iconv and a model, fixed records against dd, a record file cut at
// every byte, and one that fills every buffer.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string_view>

#include "runs.h"

namespace {

// Every byte of every code page decodes as iconv decodes it: a record of all
// 256 bytes (but those iconv leaves undefined), through recflat, against
// iconv's UTF-8 of them with each LF stored as CR LF. The pages go by their
// names in other cases, as CP and the number, and as LATIN1.
TEST_F(recflat_runs, every_code_page_decodes_as_iconv_does)
{
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"IBM037", "ibm037"}, {"IBM273", "CP273"}, {"IBM277", "IBM277"}, {"IBM278", "cp278"},
        {"IBM280", "Ibm280"}, {"IBM284", "CP284"}, {"IBM285", "IBM285"}, {"IBM297", "cp297"},
        {"IBM500", "IBM500"}, {"IBM871", "CP871"}, {"IBM1047", "ibm1047"}, {"IBM1140", "CP1140"},
        {"IBM1141", "IBM1141"}, {"IBM1142", "cp1142"}, {"IBM1143", "IBM1143"}, {"IBM1144", "CP1144"},
        {"IBM1145", "ibm1145"}, {"IBM1146", "IBM1146"}, {"IBM1147", "Cp1147"}, {"IBM1148", "IBM1148"},
        {"IBM1149", "cp1149"}, {"IBM424", "cp424"}, {"IBM870", "IBM870"}, {"IBM875", "Cp875"},
        {"IBM1025", "ibm1025"}, {"IBM1026", "CP1026"}, {"IBM1112", "IBM1112"}, {"IBM1122", "cp1122"},
        {"IBM1123", "IBM1123"}, {"IBM1153", "CP1153"}, {"IBM1154", "ibm1154"}, {"IBM1156", "IBM1156"},
        {"IBM1157", "cp1157"}, {"IBM1158", "IBM1158"}, {"IBM1160", "CP1160"}, {"IBM1164", "ibm1164"},
        {"IBM4971", "cp4971"}, {"ISO-8859-1", "latin1"}, {"ISO-8859-1", "ISO-8859-1"}};
    for (const auto& [page, named] : pages) {
        std::vector<std::string> table = characters_of(page, dir);
        std::string all;
        for (int byte = 0; byte < 256; ++byte)
            if (!table[byte].empty())
                all += static_cast<char>(byte);
        write_file(dir + "/all.bin", all);
        write_file(dir + "/in.rec", rdw({all}));
        std::string iconv = "iconv -f " + page + " -t UTF-8 '" + dir + "/all.bin' >'" + dir + "/iconv.txt'";
        ASSERT_EQ(std::system(iconv.c_str()), 0) << iconv;
        result r = run("recflat --layout rdw --encoding " + named + " in.rec out.txt");
        EXPECT_EQ(r.status, 0) << named << ": " << r.err;
        EXPECT_EQ(r.out, done(1)) << named;
        EXPECT_TRUE(read_file(dir + "/out.txt") == expand(read_file(dir + "/iconv.txt") + "\n")) << named;
    }
}

// The names glibc's gconv-modules gives each page, as iconv reads them: the
// "alias NAME// TARGET//" lines of the file and of gconv-modules.d's *.conf,
// in capitals, a name's first target the one that counts, an alias of an
// alias leading to the page too.
std::vector<std::string> gconv_aliases_of(const std::string& page)
{
    const std::string gconv = "/usr/lib/x86_64-linux-gnu/gconv";
    std::vector<std::string> files = {gconv + "/gconv-modules"}, confs;
    std::error_code absent;
    for (const auto& entry : std::filesystem::directory_iterator(gconv + "/gconv-modules.d", absent))
        if (entry.path().extension() == ".conf")
            confs.push_back(entry.path().string());
    std::sort(confs.begin(), confs.end());
    files.insert(files.end(), confs.begin(), confs.end());
    std::vector<std::string> names;
    std::map<std::string, std::string> target;
    for (const std::string& file : files) {
        std::istringstream lines(read_file(file));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string word, name, to;
            if (!(words >> word >> name >> to) || word != "alias")
                continue;
            for (std::string* each : {&name, &to}) {
                if (each->size() >= 2 && each->compare(each->size() - 2, 2, "//") == 0)
                    each->resize(each->size() - 2);
                for (char& letter : *each)
                    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            }
            if (target.emplace(name, to).second)
                names.push_back(name);
        }
    }
    std::vector<std::string> aliases;
    for (const std::string& name : names) {
        std::string to = target[name];
        for (std::size_t hops = 0; target.count(to) && hops < names.size(); ++hops)
            to = target[to];
        if (to == page)
            aliases.push_back(name);
    }
    return aliases;
}

// Every name the system's gconv-modules gives a page decodes a record of all
// 256 bytes (but those iconv leaves undefined) as iconv decodes by that name,
// each in a case of its own.
TEST_F(recflat_runs, every_alias_of_a_code_page_decodes_as_iconv_does)
{
    std::size_t count = 0;
    for (const char* page : {"IBM037", "IBM273", "IBM277", "IBM278", "IBM280", "IBM284", "IBM285", "IBM297",
                             "IBM500", "IBM871", "IBM1047", "IBM1140", "IBM1141", "IBM1142", "IBM1143",
                             "IBM1144", "IBM1145", "IBM1146", "IBM1147", "IBM1148", "IBM1149", "IBM424",
                             "IBM870", "IBM875", "IBM1025", "IBM1026", "IBM1112", "IBM1122", "IBM1123",
                             "IBM1153", "IBM1154", "IBM1156", "IBM1157", "IBM1158", "IBM1160", "IBM1164",
                             "IBM4971", "ISO-8859-1"}) {
        std::vector<std::string> table = characters_of(page, dir);
        std::string all;
        for (int byte = 0; byte < 256; ++byte)
            if (!table[byte].empty())
                all += static_cast<char>(byte);
        write_file(dir + "/in.rec", rdw({all}));
        std::vector<std::string> aliases = gconv_aliases_of(page);
        EXPECT_FALSE(aliases.empty()) << page << " has no alias in gconv-modules";
        for (std::string named : aliases) {
            // Letters in turn small and capital, the first small in every
            // other name: cP037, EbCdIc-Cp-Us.
            bool small = ++count % 2;
            for (char& letter : named)
                if (std::isalpha(static_cast<unsigned char>(letter))) {
                    letter = static_cast<char>(small ? std::tolower(letter) : std::toupper(letter));
                    small = !small;
                }
            std::string iconv;
            for (const std::string& character : characters_of(named, dir))
                iconv += character;
            result r = run("recflat --layout rdw --encoding '" + named + "' in.rec out.txt");
            EXPECT_EQ(r.status, 0) << named << " (" << page << "): " << r.err;
            EXPECT_EQ(r.out, done(1)) << named;
            EXPECT_TRUE(read_file(dir + "/out.txt") == expand(iconv + "\n")) << named << " (" << page << ")";
        }
    }
}

// Random records of every layout, as bytes and decoded, against a model of
// the layouts and of iconv's decoding of each byte. The files are
// long, so that most records go through the conversion's quick loop: lines
// of every short length and some long ones, some with an LF or a NUL, some
// with bytes that decode into more than one. Then each file goes on into a
// record that fails a check with more records after it, which the quick loop
// must leave to the reader: the whole blocks before it are kept.
TEST_F(recflat_runs, random_records_of_every_layout_are_as_the_model_has_them)
{
    // Each byte's UTF-8, as iconv gives it; none for bytes.
    auto iconv_table = [&](const std::string& page) { return characters_of(page, dir); };
    const std::vector<std::pair<std::string, std::vector<std::string>>> encodings = {
        {"bytes", {}}, {"IBM037", iconv_table("IBM037")}, {"ISO-8859-1", iconv_table("ISO-8859-1")}};

    std::uint32_t state = 7;
    auto next = [&](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    // Letters and spaces of both encodings, LF and NEL, and now and then any byte.
    const std::string common = "\x40\xC1\xC2\x81\x82\xF1 abcXYZ\n\x25\x15"s;
    std::vector<std::string> texts;
    for (std::size_t bytes = 0; bytes < 300000;) {
        std::size_t size = next(20) == 0 ? 130 + next(3000) : 1 + next(140);
        std::string text;
        for (std::size_t at = 0; at < size; ++at)
            text += next(200) == 0 ? static_cast<char>(next(256)) : common[next(common.size())];
        texts.push_back(text);
        bytes += size;
    }
    std::string more = rdw({"after", "the", "fault"});
    // fixed:N of the same texts, each cut to N bytes and padded with spaces:
    // of 100, short enough for the quick loop; of 200, not.
    auto fixed_records = [&](std::size_t size) {
        std::vector<std::string> cut;
        for (const std::string& text : texts)
            cut.push_back(text.substr(0, size) + std::string(size - std::min(size, text.size()), ' '));
        return cut;
    };
    const std::vector<std::string> fixed_100 = fixed_records(100), fixed_200 = fixed_records(200);
    struct layout_case {
        const char* layout;
        std::string file;     // the texts' records
        std::string fault;    // a record that fails, and more after it
        const char* check;
        const std::vector<std::string>* fixed_texts = nullptr;  // as they lie in the file: the texts if null
    };
    const std::vector<layout_case> layouts = {
        {"be16", records(texts), "\xFF\xFF"s + std::string(300, 'x'), "len < (int) sizeof(input_line)-1"},
        {"le16", le16(texts), "\x40\x9C"s + std::string(40000, 'x'), "len <= 32767"},
        {"rdw", rdw(texts), "\x00\x08\x00\x01" "abcd"s + more, "spare == 0"},
        {"rdw", rdw(texts), "\x00\x02\x00\x00"s + more, "len >= 4"},
        {"rdw-data", rdw_data(texts), "\x00\x04\x01\x00" "abcd"s + more, "spare == 0"},
        {"rdw-data", rdw_data(texts), "\x00\x20\x00\x00" "cut"s, "result == len"},
        {"be16-unpadded", be16_unpadded(texts), "\x00\x20" "cut"s, "result == len"},
        // The records in blocks of up to 32 KiB, and a block that ends inside
        // its second record.
        {"vb", vb(texts, 32760), vb_block(rdw({"in"}) + "\x00\x20\x00\x00" "cut"s) + vb_block(more), "len <= block"},
        {"be32", be32(texts), "\x00\x00\x01\x00" "cut"s, "result == len"},
        {"le32", le32(texts), "\x00\x00\x00\x80" "cut"s, "len <= 2147483647"},
        // Blocks of up to 1,000 bytes, which the longer texts span.
        {"vbs", vbs(texts, 1000), vb_block(rdw({"in"}) + segment("x", 2)) + vb_block(more), "segment_in_order"},
        // A last record cut short.
        {"fixed:100", fixed(fixed_100, 100), "cut", "result == len", &fixed_100},
        {"fixed:200", fixed(fixed_200, 200), "cut", "result == len", &fixed_200},
    };
    for (const auto& [page, table] : encodings)
        for (const layout_case& c : layouts) {
            const std::vector<std::string>& records = c.fixed_texts ? *c.fixed_texts : texts;
            auto line_of = [&](const std::string& record) {
                std::string line = c.layout == "be16"s ? record.substr(0, record.find('\0')) : record;
                std::string decoded;
                for (unsigned char byte : line)
                    decoded += table.empty() ? std::string(1, static_cast<char>(byte)) : table[byte];
                // fixed:N's line ends before its trailing spaces, as decoded.
                if (std::string_view(c.layout).substr(0, 6) == "fixed:")
                    decoded.erase(decoded.find_last_not_of(' ') + 1);
                return decoded + "\n";
            };
            std::string text;
            for (const std::string& record : records)
                text += line_of(record);
            std::string where = "--layout "s + c.layout + " --encoding " + page;
            std::string line = "recflat " + where + " in.rec out.txt";
            write_file(dir + "/in.rec", c.file);
            result r = run(line);
            EXPECT_EQ(r.status, 0) << where << ": " << r.err;
            EXPECT_EQ(r.out, done(static_cast<long long>(records.size()))) << where;
            EXPECT_TRUE(read_file(dir + "/out.txt") == expand(text)) << where;
            if (c.layout == "vb"s || c.layout == "vbs"s)
                text += line_of("in");
            write_file(dir + "/in.rec", c.file + c.fault);
            r = run(line);
            EXPECT_EQ(r.status, 3) << where;
            EXPECT_EQ(r.err, report(c.check)) << where;
            EXPECT_TRUE(read_file(dir + "/out.txt") == expand(text.substr(0, text.size() / 4096 * 4096)))
                << where << ": the whole blocks before the fault";
        }
}

// Random records of every layout in IBM424, in files that cross the reads,
// hold only bytes the page defines but one, at a random place of a random
// record, short or long: that record fails byte_defined, whether the quick
// loop or the checked read meets it, and the whole blocks of the lines before
// it are kept.
TEST_F(recflat_runs, a_byte_the_page_leaves_undefined_fails_its_record_in_every_layout)
{
    const std::vector<std::string> table = characters_of("IBM424", dir);
    std::string defined, undefined;
    for (int byte = 1; byte < 256; ++byte)
        (table[byte].empty() ? undefined : defined) += static_cast<char>(byte);
    ASSERT_EQ(undefined.size(), 39u);
    std::uint32_t state = 3;
    auto next = [&](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    std::vector<std::string> texts;
    for (std::size_t bytes = 0; bytes < 2500000;) {
        std::size_t size = next(20) == 0 ? 130 + next(3000) : 1 + next(140);
        std::string text;
        for (std::size_t at = 0; at < size; ++at)
            text += defined[next(static_cast<std::uint32_t>(defined.size()))];
        texts.push_back(text);
        bytes += size;
    }
    auto cut_to = [&](std::size_t size) {
        std::vector<std::string> cut;
        for (const std::string& text : texts)
            cut.push_back(text.substr(0, size) + std::string(size - std::min(size, text.size()), '\x40'));
        return cut;
    };
    const std::vector<std::string> fixed_100 = cut_to(100), fixed_200 = cut_to(200);
    struct layout_case {
        const char* layout;
        const std::vector<std::string>& texts;
        std::function<std::string(const std::vector<std::string>&)> file;
    };
    const std::vector<layout_case> layouts = {
        {"be16", texts, [](const std::vector<std::string>& t) { return records(t); }},
        {"le16", texts, [](const std::vector<std::string>& t) { return le16(t); }},
        {"rdw", texts, [](const std::vector<std::string>& t) { return rdw(t); }},
        {"vb", texts, [](const std::vector<std::string>& t) { return vb(t, 32760); }},
        {"rdw-data", texts, [](const std::vector<std::string>& t) { return rdw_data(t); }},
        {"be16-unpadded", texts, [](const std::vector<std::string>& t) { return be16_unpadded(t); }},
        {"be32", texts, [](const std::vector<std::string>& t) { return be32(t); }},
        {"le32", texts, [](const std::vector<std::string>& t) { return le32(t); }},
        {"vbs", texts, [](const std::vector<std::string>& t) { return vbs(t, 1000); }},
        {"fixed:100", fixed_100, [](const std::vector<std::string>& t) { return fixed(t, 100); }},
        {"fixed:200", fixed_200, [](const std::vector<std::string>& t) { return fixed(t, 200); }},
    };
    for (const layout_case& c : layouts)
        for (int round = 0; round < 3; ++round) {
            std::vector<std::string> faulty = c.texts;
            std::size_t record = next(static_cast<std::uint32_t>(faulty.size()));
            faulty[record][next(static_cast<std::uint32_t>(faulty[record].size()))] =
                undefined[next(static_cast<std::uint32_t>(undefined.size()))];
            std::string text;
            for (std::size_t at = 0; at < record; ++at) {
                std::string line;
                for (unsigned char byte : faulty[at])
                    line += table[byte];
                if (c.layout[0] == 'f')
                    line.erase(line.find_last_not_of(' ') + 1);
                text += line + "\n";
            }
            write_file(dir + "/in.rec", c.file(faulty));
            std::string where = "--layout "s + c.layout + ", record " + std::to_string(record + 1);
            result r = run("recflat --layout "s + c.layout + " --encoding IBM424 in.rec out.txt");
            EXPECT_EQ(r.status, 3) << where;
            EXPECT_EQ(r.err, report("byte_defined")) << where;
            EXPECT_TRUE(read_file(dir + "/out.txt") == expand(text.substr(0, text.size() / 4096 * 4096)))
                << where << ": the whole blocks before the fault";
        }
}

// A record longer than the gather buffer, or than a read, comes to the text
// as pieces of its line, decoded piece by piece, the pieces of the reads of a
// megabyte that it lies across joined: its line is the model's. A record cut
// inside one fails with the text written before the cut kept in whole
// blocks, the pieces of the cut record's line among them.
TEST_F(recflat_runs, long_records_come_as_pieces_of_their_line)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> encodings = {
        {"bytes", {}}, {"IBM037", characters_of("IBM037", dir)}};
    std::uint32_t state = 3;
    auto text_of = [&](std::size_t size) {
        std::string text(size, ' ');
        for (char& byte : text) {
            state = state * 1103515245u + 12345u;
            byte = "\x40\xC1\x81 xyz\n\x25\x00\xFF"[(state >> 16) % 11];
        }
        return text;
    };
    const std::vector<std::string> texts = {"a", text_of(1500000), "b", text_of(70000), "", text_of(65536),
                                            text_of(65537), "c"};
    // What a cut record holds of its text.
    const std::string cut_text = text_of(1200000);
    struct layout_case {
        const char* layout;
        std::string file, cut;
        const char* check;
    } layouts[] = {
        {"be32", be32(texts), big_endian(3000000, 4) + cut_text, "result == len"},
        {"le32", le32(texts), le32({cut_text + "more"}).substr(0, 4 + cut_text.size()), "result == len"},
        {"vbs", vbs(texts, 32760), vbs({cut_text + "more"}, 32760).substr(0, 32760 * (cut_text.size() / 32752)),
         "segment_in_order"},
    };
    for (const auto& [page, table] : encodings) {
        auto decoded = [&](const std::string& bytes) {
            std::string line;
            for (unsigned char byte : bytes)
                line += table.empty() ? std::string(1, static_cast<char>(byte)) : table[byte];
            return line;
        };
        std::string text;
        for (const std::string& record : texts)
            text += decoded(record) + "\n";
        // The cut vbs record's segments are whole, its last missing.
        const std::string vbs_cut = decoded(cut_text.substr(0, cut_text.size() / 32752 * 32752));
        for (const layout_case& c : layouts) {
            std::string where = "--layout "s + c.layout + " --encoding " + page;
            write_file(dir + "/in.rec", c.file);
            result r = run("recflat " + where + " in.rec out.txt");
            EXPECT_EQ(r.status, 0) << where << ": " << r.err;
            EXPECT_EQ(r.out, done(static_cast<long long>(texts.size()))) << where;
            EXPECT_TRUE(read_file(dir + "/out.txt") == expand(text)) << where;
            write_file(dir + "/in.rec", c.file + c.cut);
            r = run("recflat " + where + " in.rec out.txt");
            EXPECT_EQ(r.status, 3) << where;
            EXPECT_EQ(r.err, report(c.check)) << where;
            std::string written = text + (c.layout == "vbs"s ? vbs_cut : decoded(cut_text));
            EXPECT_TRUE(read_file(dir + "/out.txt") == expand(written.substr(0, written.size() / 4096 * 4096)))
                << where << ": the whole blocks before the cut";
        }
    }
}

// Decoded text is what the other steps see: be16's NUL rule cuts the raw
// bytes first, and fixed:N removes the spaces that decoding makes (EBCDIC
// 0x40), as iconv of each record with its trailing spaces removed gives.
TEST_F(recflat_runs, decoding_comes_between_the_nul_rule_and_the_trailing_spaces)
{
    write_file(dir + "/in.rec", records({"\xC1\xC2\x00\xC3"s, "\x25\xC4\x40"}));
    result r = run("recflat --encoding IBM037 in.rec out.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/out.txt"), "AB\r\n\r\nD \r\n");
    // Three records of 8: text and spaces, spaces alone, and a space inside.
    std::string fixed = "\xC1\xC2\x40\x40\x40\x40\x40\x40" "\x40\x40\x40\x40\x40\x40\x40\x40"
                        "\xC1\x40\xC2\x4A\x40\x40\x40\x40"s;
    write_file(dir + "/in.rec", fixed);
    r = run("recflat --layout fixed:8 --encoding IBM037 in.rec out.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (std::size_t at = 0; at < fixed.size(); at += 8) {
        write_file(dir + "/one.bin", fixed.substr(at, 8));
        ASSERT_EQ(std::system(("iconv -f IBM037 -t UTF-8 '" + dir + "/one.bin' >'" + dir + "/one.txt'").c_str()), 0);
        std::string line = read_file(dir + "/one.txt");
        expected += line.substr(0, line.find_last_not_of(' ') + 1) + "\r\n";
    }
    EXPECT_EQ(read_file(dir + "/out.txt"), expected);
    EXPECT_EQ(expected, "AB\r\n\r\nA B\xC2\xA2\r\n");
}

// fixed:N makes the lines that dd conv=unblock makes of the same records,
// each LF in them stored as CR LF: spaces, tabs, NULs and LFs anywhere, runs
// of spaces at the records' ends, and records of spaces alone.
TEST_F(recflat_runs, fixed_records_are_the_lines_dd_unblocks)
{
    std::uint32_t state = 1;
    for (std::size_t size : {1, 2, 7, 80, 4096}) {
        std::string file;
        while (file.size() < 100000 / size * size) {
            state = state * 1103515245u + 12345u;
            file += " a \tb\n\0 "[state >> 16 & 7];
        }
        write_file(dir + "/in.rec", file);
        std::string records = std::to_string(file.size() / size);
        result r = run("recflat --layout fixed:" + std::to_string(size) + " in.rec out.txt");
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_EQ(r.out, done(std::stoll(records))) << size;
        std::string dd = "dd if='" + dir + "/in.rec' of='" + dir + "/dd.txt' conv=unblock status=none cbs=";
        ASSERT_EQ(std::system((dd + std::to_string(size)).c_str()), 0);
        EXPECT_TRUE(read_file(dir + "/out.txt") == expand(read_file(dir + "/dd.txt"))) << "fixed:" << size;
    }
}

// lines makes the text unix2dos makes of LF and CR LF lines (its -f: NULs
// and every other byte are text too), and with a page, what iconv decodes
// from the same lines with each NL turned into the page's LF: short lines
// for the quick loop and some that lie across its reach or a piece's.
TEST_F(recflat_runs, lines_convert_as_unix2dos_and_iconv_do)
{
    std::uint32_t state = 3;
    auto next = [&](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    // Any byte but the newline, and no CR just before the page's LF (0x25)
    // nor before another CR: unix2dos keeps a CR LF as it is, and stores a
    // CR LF after a CR, where recflat's line keeps that CR as a byte of its
    // own before its line break (the table's rows show those).
    auto text_of = [&](char newline, char lf) {
        std::string text = "a";
        while (text.size() < 400000) {
            std::size_t size = next(30) == 0 ? 100 + next(70000) : next(200);
            for (std::size_t at = 0; at < size; ++at) {
                char byte = next(4) == 0 ? static_cast<char>(next(256)) : "abc \t"[next(5)];
                if (byte != newline && !((byte == lf || byte == '\r') && text.back() == '\r'))
                    text += byte;
            }
            // A CR just before the newline at the end of some lines.
            text += text.back() != '\r' && next(3) == 0 ? "\r"s + newline : std::string(1, newline);
        }
        return text;
    };
    const std::string bytes_text = text_of('\n', '\n');
    write_file(dir + "/in.rec", bytes_text);
    result r = run("recflat --layout lines in.rec out.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, done(std::count(bytes_text.begin(), bytes_text.end(), '\n')));
    std::string unix2dos = "unix2dos -q -f -n '" + dir + "/in.rec' '" + dir + "/unix2dos.txt'";
    ASSERT_EQ(std::system(unix2dos.c_str()), 0) << unix2dos;
    EXPECT_TRUE(read_file(dir + "/out.txt") == read_file(dir + "/unix2dos.txt")) << "bytes";

    for (const char* page : {"IBM037", "IBM1047", "IBM273", "IBM1140", "ISO-8859-1"}) {
        bool ebcdic = page != "ISO-8859-1"s;
        const std::string text = ebcdic ? text_of('\x15', '\x25') : bytes_text;
        write_file(dir + "/in.rec", text);
        r = run("recflat --layout lines --encoding "s + page + " in.rec out.txt");
        EXPECT_EQ(r.status, 0) << page << ": " << r.err;
        EXPECT_EQ(r.out, done(std::count(text.begin(), text.end(), ebcdic ? '\x15' : '\n'))) << page;
        std::string oracle = (ebcdic ? "tr '\\025' '\\045' <'"s : "cat '"s) + dir + "/in.rec' | iconv -f " + page +
                             " -t UTF-8 | unix2dos -q -f >'" + dir + "/oracle.txt'";
        ASSERT_EQ(std::system(oracle.c_str()), 0) << oracle;
        EXPECT_TRUE(read_file(dir + "/out.txt") == read_file(dir + "/oracle.txt")) << page;
    }
}

// A small valid record file cut at every byte: each part converts the records
// it holds whole, or fails the check of the record it cuts and keeps the whole
// blocks written before. Under Wine, where a run is slow, the cuts near the
// ends of records and some inside them.
TEST_F(recflat_runs, record_file_cut_at_every_offset)
{
    std::string long_text(4100, 'L');
    for (std::size_t i = 999; i < long_text.size(); i += 1000)
        long_text[i] = '\n';
    const std::vector<std::string> texts = {"first", "C\nD", "odd", "x", "four", long_text,
                                            "after", "last!"};
    const std::string bytes = records(texts);
    std::vector<std::size_t> ends;
    for (const std::string& text : texts)
        ends.push_back((ends.empty() ? 0 : ends.back()) + record(text).size());
    const std::string cut_report = report("result == len");

    int runs = 0;
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        std::vector<std::string> whole;
        std::size_t last_end = 0;
        bool near_an_end = cut < 4;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (ends[i] <= cut) {
                whole.push_back(texts[i]);
                last_end = ends[i];
            }
            near_an_end |= cut + 3 >= ends[i] && cut <= ends[i] + 3;
        }
        if (windows_build() && !near_an_end && cut % 257 != 0)
            continue;
        ++runs;
        write_file(dir + "/in.rec", bytes.substr(0, cut));
        result r = run(plain);
        // At the end of a record, or one stray byte after it, the data just ends.
        if (cut - last_end < 2) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, done(whole.size()));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(dir + "/out.txt"), expand(lines(whole)));
        } else {
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, cut_report);
            EXPECT_EQ(read_file(dir + "/out.txt"), first_blocks(whole, lines(whole).size() / 4096));
        }
        if (HasFailure()) {
            ADD_FAILURE() << "the record file cut after " << cut << " of " << bytes.size() << " bytes";
            break;
        }
    }
    RecordProperty("cuts", runs);
}

// A record file larger than the read buffers, the batches and a pipe hold
// together, read ahead and written in batches while the next fill: whole, cut
// at its very end, to a reader of the text that starts late (every buffer
// fills and waits, then all of it comes through in order), and the same from a
// producer that stops halfway a while. Built here rather than in the table,
// which every test of this program builds.
TEST_F(recflat_runs, record_files_that_fill_every_buffer)
{
    const std::vector<std::string> many = lines_of_100(120000);
    const std::string whole = records(many);
    const std::string text = expand(lines(many));
    const std::string cut_report = report("result == len");
    const std::string late_reader = " | { sleep 0.3; cat >o.txt; }";
    struct {
        std::string line;
        std::string input;
        int status;
        std::string out, err, file;
        bool posix_only;
    } cases[] = {
        {"recflat in.rec o.txt", whole, 0, done(many.size()), "", text, false},
        {"recflat in.rec o.txt", whole + "\x00\x10" "cut"s, 3, "", cut_report,
         first_blocks(many, lines(many).size() / 4096), false},
        {"recflat in.rec /dev/stdout" + late_reader, whole, 0, "", done(many.size()), text, true},
        {"{ head -c 6000001 in.rec; sleep 0.2; tail -c +6000002 in.rec; }"
         " | recflat - -" + late_reader,
         whole, 0, "", done(many.size()), text, false},
    };
    for (const auto& c : cases) {
        if (c.posix_only && windows_build())
            continue;
        write_file(dir + "/in.rec", c.input);
        std::remove((dir + "/o.txt").c_str());
        result r = run(c.line);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_TRUE(read_file(dir + "/o.txt") == c.file) << c.line << ": the text file differs";
    }
}

}  // namespace
