// The way back against the way there: record files of every layout and
// encoding through text and back into the same bytes, texts through records
// and back into the same lines, and each page's encoding against iconv's and
// fixed records against dd's.

#include <algorithm>
#include <cstdint>
#include <functional>

#include "runs.h"

namespace {

const std::vector<std::string> code_page_names = {
    "IBM037",  "IBM273",  "IBM277",  "IBM278",  "IBM280",  "IBM284",  "IBM285",  "IBM297",
    "IBM500",  "IBM871",  "IBM1047", "IBM1140", "IBM1141", "IBM1142", "IBM1143", "IBM1144",
    "IBM1145", "IBM1146", "IBM1147", "IBM1148", "IBM1149", "IBM424",  "IBM870",  "IBM875",
    "IBM1025", "IBM1026", "IBM1112", "IBM1122", "IBM1123", "IBM1153", "IBM1154", "IBM1156",
    "IBM1157", "IBM1158", "IBM1160", "IBM1164", "IBM4971", "ISO-8859-1"};

struct random_numbers {
    std::uint32_t state;
    std::uint32_t operator()(std::uint32_t below)
    {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    }
};

// The record files as the way back writes them: le16's pad byte is 0x00
// (record_files.h's le16 pads with another byte, which shows a pad taken
// for text), and fixed:N pads with the page's own space.
std::string le16_back(const std::vector<std::string>& texts)
{
    std::string file;
    for (const std::string& text : texts)
        file += std::string{static_cast<char>(text.size() & 0xFF), static_cast<char>(text.size() >> 8)} + text +
                std::string(text.size() % 2, '\0');
    return file;
}

std::string fixed_back(const std::vector<std::string>& texts, std::size_t size, char space)
{
    std::string file;
    for (const std::string& text : texts)
        file += text + std::string(size - text.size(), space);
    return file;
}

// The layouts of the way back, each with the most bytes a record's text
// holds, and its record file of some texts.
struct layout_case {
    std::string layout;  // --layout's value
    std::string block;   // --block's, or none
    std::size_t longest;
    std::function<std::string(const std::vector<std::string>&, char space)> file;
};

std::vector<layout_case> layouts_back()
{
    auto vb_of = [](std::size_t block) {
        return [block](const std::vector<std::string>& texts, char) { return vb(texts, block - 4); };
    };
    auto vbs_of = [](std::size_t block) {
        return [block](const std::vector<std::string>& texts, char) { return vbs(texts, block); };
    };
    auto fixed_of = [](std::size_t size) {
        return [size](const std::vector<std::string>& texts, char space) { return fixed_back(texts, size, space); };
    };
    return {
        // An empty line is a record of one NUL.
        {"be16", "", 65534,
         [](const std::vector<std::string>& texts, char) {
             std::vector<std::string> nul_if_empty = texts;
             for (std::string& text : nul_if_empty)
                 if (text.empty())
                     text = "\0"s;
             return records(nul_if_empty);
         }},
        {"le16", "", 32767, [](const std::vector<std::string>& texts, char) { return le16_back(texts); }},
        {"rdw", "", 65531, [](const std::vector<std::string>& texts, char) { return rdw(texts); }},
        {"rdw-data", "", 65535, [](const std::vector<std::string>& texts, char) { return rdw_data(texts); }},
        {"be16-unpadded", "", 65535, [](const std::vector<std::string>& texts, char) { return be16_unpadded(texts); }},
        {"vb", "", 32752, vb_of(32760)},
        {"vb", "1000", 992, vb_of(1000)},
        // Blocks that hold one empty record each.
        {"vb", "8", 0, vb_of(8)},
        // Lines held whole, and spanned where no block holds them.
        {"be32", "", 4194304, [](const std::vector<std::string>& texts, char) { return be32(texts); }},
        {"le32", "", 4194304, [](const std::vector<std::string>& texts, char) { return le32(texts); }},
        {"vbs", "", 4194304, vbs_of(32760)},
        {"vbs", "1000", 4194304, vbs_of(1000)},
        // Each text and its newline: an EBCDIC page's space, 0x40, says that
        // its newline is NL.
        {"lines", "", 4194304,
         [](const std::vector<std::string>& texts, char space) {
             std::string file;
             for (const std::string& text : texts)
                 file += text + (space == '\x40' ? '\x15' : '\n');
             return file;
         }},
        {"fixed:1", "", 1, fixed_of(1)},
        {"fixed:80", "", 80, fixed_of(80)},
        {"fixed:65535", "", 65535, fixed_of(65535)},
    };
}

std::string options_of(const layout_case& c, const std::string& encoding)
{
    return "--layout " + c.layout + " --encoding " + encoding;
}

std::string back_options_of(const layout_case& c, const std::string& encoding)
{
    return "--to-records " + options_of(c, encoding) + (c.block.empty() ? "" : " --block " + c.block);
}

// Record texts of lengths from 0 to the most a record holds, some of that
// most and some near it, of a few MB in all, so that their lines cross the
// reads and the batches; each byte one that may lie in the records.
std::vector<std::string> random_texts(random_numbers& next, std::size_t longest, const std::string& bytes,
                                      bool exact_size)
{
    std::vector<std::string> texts;
    for (std::size_t total = 0; total < 3000000 && texts.size() < 300000;) {
        std::size_t size = next(40) == 0 ? longest - std::min<std::size_t>(longest, next(3))
                           : next(10) == 0 ? next(static_cast<std::uint32_t>(longest + 1))
                                          : next(static_cast<std::uint32_t>(std::min<std::size_t>(longest, 200) + 1));
        if (exact_size)
            size = longest;
        std::string text;
        text.reserve(size);
        for (std::size_t at = 0; at < size; ++at)
            text += bytes[next(static_cast<std::uint32_t>(bytes.size()))];
        total += size + 4;
        texts.push_back(std::move(text));
    }
    return texts;
}

// IBM424, whose undefined bytes lie in no record here, takes the loops of a
// page that leaves bytes undefined.
const std::vector<std::string> round_trip_encodings = {"bytes", "IBM037", "IBM273", "ISO-8859-1", "IBM424"};

// Whether a byte may lie in a record's text of the layout, in a page whose
// characters are table: one the page defines, and not one that decodes into
// LF, which would split its line; for be16 not NUL, which ends it; for lines
// not the newline, NL (which decodes into NEL) in an EBCDIC page.
bool in_records(const std::string& layout, const std::vector<std::string>& table, int byte)
{
    return !table[byte].empty() && table[byte] != "\n" && (layout != "be16" || table[byte] != "\0"s) &&
           (layout != "lines" || table[byte] != "\u0085");
}

// A line of lines records ends without a CR: one just before the newline
// goes, both ways.
void no_cr_at_the_end(const std::string& layout, std::string& text, std::string* line = nullptr)
{
    if (layout != "lines")
        return;
    while (!text.empty() && text.back() == '\r') {
        text.pop_back();
        if (line)
            line->pop_back();
    }
}

// Canonical record files of every layout and encoding, converted into text
// and back with the same options, are the same bytes: random records with
// any byte the page defines but the one that decodes into LF (and for be16,
// NUL, which ends a line; the empty line's record of one NUL is there), vb
// packed as the way back packs it at that block size, fixed records with
// trailing spaces and all of spaces.
TEST_F(recflat_runs, canonical_record_files_round_trip_through_text)
{
    random_numbers next{11};
    for (const std::string& encoding : round_trip_encodings) {
        std::vector<std::string> table = characters_of(encoding, dir);
        for (const layout_case& c : layouts_back()) {
            std::string bytes;
            for (int byte = 0; byte < 256; ++byte)
                if (in_records(c.layout, table, byte))
                    bytes += static_cast<char>(byte);
            char space = static_cast<char>(std::find(table.begin(), table.end(), " ") - table.begin());
            // fixed: runs of spaces at the ends of many records.
            if (c.layout.compare(0, 6, "fixed:") == 0)
                bytes += std::string(bytes.size() / 4, space);
            std::vector<std::string> texts = random_texts(next, c.longest, bytes, c.layout.compare(0, 6, "fixed:") == 0);
            for (std::string& text : texts)
                no_cr_at_the_end(c.layout, text);
            std::string file = c.file(texts, space);
            std::string where = back_options_of(c, encoding);
            write_file(dir + "/in.rec", file);
            result r = run("recflat " + options_of(c, encoding) + " in.rec out.txt");
            ASSERT_EQ(r.status, 0) << where << ": " << r.err;
            ASSERT_EQ(r.out, done(static_cast<long long>(texts.size()))) << where;
            r = run("recflat " + where + " out.txt back.rec");
            EXPECT_EQ(r.status, 0) << where << ": " << r.err;
            EXPECT_EQ(r.out, done(static_cast<long long>(texts.size()))) << where;
            EXPECT_TRUE(read_file(dir + "/back.rec") == file) << where << ": the records differ";
        }
    }
}

// A text's lines as the way back takes them: the bytes up to each LF, less a
// CR just before it, and a last line without an LF.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1)
        lines.push_back(text.substr(from, lf - from - (lf > from && text[lf - 1] == '\r')));
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

// Random texts of the page's characters (any byte, for bytes) in lines that
// end in LF or CR LF, with empty lines, lone CRs, lines of the most a record
// holds and near it, and a last line with or without its LF, through records
// and back: the same lines, each ending CR LF, and fixed's without their
// trailing spaces. The records between are the lines' texts encoded as
// iconv encodes them, in the layout's records.
TEST_F(recflat_runs, texts_round_trip_through_records)
{
    random_numbers next{5};
    for (const std::string& encoding : round_trip_encodings) {
        std::vector<std::string> table = characters_of(encoding, dir);
        for (const layout_case& c : layouts_back()) {
            std::vector<int> characters;  // bytes, whose characters a line is made of
            for (int byte = 0; byte < 256; ++byte)
                if (in_records(c.layout, table, byte))
                    characters.push_back(byte);
            // Spaces at the ends of lines, and CRs before their LFs.
            for (int more = 0; more < 30; ++more)
                characters.push_back(int(std::find(table.begin(), table.end(), " ") - table.begin()));
            for (int more = 0; more < 10; ++more)
                characters.push_back(int(std::find(table.begin(), table.end(), "\r") - table.begin()));
            char space = static_cast<char>(std::find(table.begin(), table.end(), " ") - table.begin());
            std::string text;
            std::vector<std::string> encoded;  // each line's record text
            while (text.size() < 3000000 && encoded.size() < 300000) {
                std::size_t size = next(40) == 0 ? c.longest - std::min<std::size_t>(c.longest, next(3))
                                   : next(10) == 0
                                       ? next(static_cast<std::uint32_t>(c.longest + 1))
                                       : next(static_cast<std::uint32_t>(std::min<std::size_t>(c.longest, 120) + 1));
                std::string line, record;
                for (std::size_t at = 0; at < size; ++at) {
                    int byte = characters[next(static_cast<std::uint32_t>(characters.size()))];
                    line += table[byte];
                    record += static_cast<char>(byte);
                }
                no_cr_at_the_end(c.layout, record, &line);
                // A CR at the line's end is the line's where CR LF follows.
                bool crlf = next(2) == 0 || (!line.empty() && line.back() == '\r');
                text += line + (crlf ? "\r\n" : "\n");
                encoded.push_back(record);
            }
            // Now and then a last line without its LF (one that ends in a CR
            // is left out: whether that CR is the line's is not settled here).
            if (c.longest > 0 && next(2) == 0) {
                text += table[0xC1];
                encoded.push_back(std::string(1, '\xC1'));
            }
            std::string expected;
            for (std::string line : lines_of(text)) {
                if (c.layout.compare(0, 6, "fixed:") == 0)
                    line.erase(line.find_last_not_of(' ') + 1);
                expected += line + "\r\n";
            }
            ASSERT_EQ(lines_of(text).size(), encoded.size());
            std::string where = back_options_of(c, encoding);
            write_file(dir + "/in.txt", text);
            result r = run("recflat " + where + " in.txt out.rec");
            ASSERT_EQ(r.status, 0) << where << ": " << r.err;
            ASSERT_EQ(r.out, done(static_cast<long long>(encoded.size()))) << where;
            EXPECT_TRUE(read_file(dir + "/out.rec") == c.file(encoded, space)) << where << ": the records differ";
            r = run("recflat " + options_of(c, encoding) + " out.rec back.txt");
            EXPECT_EQ(r.status, 0) << where << ": " << r.err;
            EXPECT_EQ(r.out, done(static_cast<long long>(encoded.size()))) << where;
            EXPECT_TRUE(read_file(dir + "/back.txt") == expected) << where << ": the lines differ";
        }
    }
}

// Texts of the page's characters with runs of empty lines (none to five,
// and some at the end), lines that start with a form feed, and lines of the
// most a record holds behind its print control, through records with --asa
// and back: the same lines, each ending CR LF (fixed's without their trailing
// spaces), and the same count of lines both ways.
TEST_F(recflat_runs, texts_round_trip_through_print_controlled_records)
{
    random_numbers next{7};
    for (const std::string& encoding : round_trip_encodings) {
        std::vector<std::string> table = characters_of(encoding, dir);
        for (const layout_case& c : layouts_back()) {
            if (c.longest < 2)
                continue;  // vb's smallest block holds no print control
            std::vector<std::string> characters;
            for (int byte = 0; byte < 256; ++byte)
                if (in_records(c.layout, table, byte) && table[byte] != "\r")
                    characters.push_back(table[byte]);
            for (int more = 0; more < 30; ++more)
                characters.push_back(" ");
            std::string text;
            long long line_count = 0;
            while (text.size() < 1000000 && line_count < 100000) {
                for (std::size_t empty = next(4) == 0 ? next(6) : 0; empty > 0; --empty, ++line_count)
                    text += next(2) ? "\n" : "\r\n";
                std::size_t most = c.longest - 1;  // behind the control
                std::size_t size =
                    next(40) == 0 ? most : next(static_cast<std::uint32_t>(std::min<std::size_t>(most, 120) + 1));
                std::string line = next(8) == 0 ? "\f" : "";
                // A form feed's byte counts as the control it becomes.
                for (std::size_t at = line.size(); at < size; ++at)
                    line += characters[next(static_cast<std::uint32_t>(characters.size()))];
                text += line + (next(2) ? "\n" : "\r\n");
                ++line_count;
            }
            for (std::size_t empty = next(3); empty > 0; --empty, ++line_count)
                text += "\n";
            std::string expected;
            for (std::string line : lines_of(text)) {
                if (c.layout.compare(0, 6, "fixed:") == 0)
                    line.erase(line.find_last_not_of(' ') + 1);
                expected += line + "\r\n";
            }
            std::string where = "--asa " + back_options_of(c, encoding);
            write_file(dir + "/in.txt", text);
            result r = run("recflat " + where + " in.txt out.rec");
            ASSERT_EQ(r.status, 0) << where << ": " << r.err;
            EXPECT_EQ(r.out, done(line_count)) << where;
            r = run("recflat --asa " + options_of(c, encoding) + " out.rec back.txt");
            EXPECT_EQ(r.status, 0) << where << ": " << r.err;
            EXPECT_EQ(r.out, done(line_count)) << where;
            EXPECT_TRUE(read_file(dir + "/back.txt") == expected) << where << ": the lines differ";
        }
    }
}

// Every page encodes as iconv encodes: the UTF-8 of all of its characters
// but LF's, one for each byte it defines (IBM1160's that two bytes decode
// into, twice), in one line, into one rdw record, against iconv's encoding
// of the same text.
TEST_F(recflat_runs, every_code_page_encodes_as_iconv_does)
{
    for (const std::string& page : code_page_names) {
        std::vector<std::string> table = characters_of(page, dir);
        std::string text;
        std::size_t characters = 0;
        for (const std::string& character : table)
            if (!character.empty() && character != "\n")
                text += character, ++characters;
        ASSERT_EQ(text.find('\n'), std::string::npos);
        write_file(dir + "/in.txt", text);
        std::string iconv = "iconv -f UTF-8 -t " + page + " '" + dir + "/in.txt' >'" + dir + "/iconv.bin'";
        ASSERT_EQ(std::system(iconv.c_str()), 0) << iconv;
        std::string bytes = read_file(dir + "/iconv.bin");
        EXPECT_EQ(bytes.size(), characters) << page;
        result r = run("recflat --to-records --layout rdw --encoding " + page + " in.txt out.rec");
        EXPECT_EQ(r.status, 0) << page << ": " << r.err;
        EXPECT_EQ(r.out, done(1)) << page;
        EXPECT_TRUE(read_file(dir + "/out.rec") == rdw({bytes})) << page;
    }
}

// fixed:N encodes the records that dd conv=block makes of the same LF text:
// lines that fit N, empty ones, ones of N bytes, spaces, tabs, NULs and lone
// CRs anywhere in them.
TEST_F(recflat_runs, lines_encode_into_the_fixed_records_dd_blocks)
{
    random_numbers next{3};
    for (std::size_t size : {1, 2, 7, 80, 4096, 65535}) {
        std::string text;
        for (std::size_t lines = 0; text.size() < 400000 && lines < 100000; ++lines) {
            std::size_t length = next(8) == 0 ? size : next(static_cast<std::uint32_t>(size + 1));
            for (std::size_t at = 0; at < length; ++at)
                text += " ab\tc\0\r  "[next(9)];
            // A CR before the LF would be the line's end, which dd keeps.
            if (!text.empty() && text.back() == '\r')
                text.back() = 'z';
            text += '\n';
        }
        write_file(dir + "/in.txt", text);
        std::string layout = "fixed:" + std::to_string(size);
        result r = run("recflat --to-records --layout " + layout + " in.txt out.rec");
        EXPECT_EQ(r.status, 0) << layout << ": " << r.err;
        std::string dd = "dd if='" + dir + "/in.txt' of='" + dir + "/dd.rec' conv=block status=none cbs=";
        ASSERT_EQ(std::system((dd + std::to_string(size)).c_str()), 0);
        std::string expected = read_file(dir + "/dd.rec");
        EXPECT_EQ(r.out, done(static_cast<long long>(expected.size() / size))) << layout;
        EXPECT_TRUE(read_file(dir + "/out.rec") == expected) << layout;
    }
}

// A line too long for its record, after lines that fit (in the same read of
// the text, before any batch goes on): the record file holds their records,
// whole, and reads back into those lines.
TEST_F(recflat_runs, records_before_a_line_too_long_round_trip)
{
    for (const layout_case& c : layouts_back()) {
        if (c.longest == 0)
            continue;
        std::vector<std::string> before = {std::string(c.longest, 'a'), "", "b"};
        write_file(dir + "/in.txt", lines(before) + std::string(c.longest + 1, 'c') + "\nafter\n");
        std::string where = back_options_of(c, "bytes");
        result r = run("recflat " + where + " in.txt out.rec");
        std::string check = c.layout == "vb"                   ? "len + 8 <= block"
                            : c.layout.compare(0, 6, "fixed:") == 0 ? "len <= record_size"
                                                                  : "len <= " + std::to_string(c.longest);
        EXPECT_EQ(r.status, 3) << where;
        EXPECT_EQ(r.err, report(check)) << where;
        EXPECT_TRUE(read_file(dir + "/out.rec") == c.file(before, ' ')) << where << ": the records before";
        r = run("recflat " + options_of(c, "bytes") + " out.rec back.txt");
        EXPECT_EQ(r.status, 0) << where << ": " << r.err;
        EXPECT_TRUE(read_file(dir + "/back.txt") == expand(lines(before))) << where;
    }
}

}  // namespace
