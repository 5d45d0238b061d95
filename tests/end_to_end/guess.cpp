// --guess=FILE: files of every layout and encoding, as their producers write
// them, and text, binary and empty files; the command it prints, each
// layout and encoding that reads the file whole into text, and its status.

#include <algorithm>
#include <cctype>

#include "runs.h"

namespace {

std::string lines_out(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += stdout_line(line);
    return out;
}

// Forty lines of English, none longer than 60 bytes.
std::vector<std::string> prose()
{
    std::vector<std::string> texts;
    for (int at = 0; at < 40; ++at)
        texts.push_back("Line " + std::to_string(at) + " of a record file, in plain words" +
                        std::string(at % 7, '!'));
    return texts;
}

// The same words with letters outside ASCII, for the pages' national bytes.
std::vector<std::string> german()
{
    std::vector<std::string> texts;
    for (int at = 0; at < 40; ++at)
        texts.push_back("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln und M\xC3\xBCnchen, Zeile " + std::to_string(at));
    return texts;
}

std::string joined(const std::vector<std::string>& texts, const char* end = "\n")
{
    std::string text;
    for (const std::string& line : texts)
        text += line + end;
    return text;
}

// The text file the shell line writes, as t.txt, for the producers (dd,
// iconv) to make the record file from.
std::function<void(const std::string&)> text_file(const std::string& text)
{
    return [text](const std::string& dir) { write_file(dir + "/t.txt", text); };
}

// Each text's UTF-8 encoded into the page as iconv decodes it.
std::vector<std::string> encoded(const std::vector<std::string>& texts, const std::string& page,
                                 const std::string& dir)
{
    std::vector<std::string> characters = characters_of(page, dir);
    std::vector<std::string> into;
    for (const std::string& text : texts) {
        std::string bytes;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t size = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : 2;
            auto found = std::find(characters.begin(), characters.end(), text.substr(at, size));
            EXPECT_NE(found, characters.end()) << page << " lacks " << text.substr(at, size);
            bytes += static_cast<char>(found - characters.begin());
            at += size;
        }
        into.push_back(bytes);
    }
    return into;
}

const std::string any = "; it reads any bytes";
// The pages whose byte of '!' (IBM037's 0x5A) is a letter or that '!'.
const std::string exclaiming =
    "IBM037, IBM273, IBM280, IBM285, IBM871, IBM1047, IBM1140, IBM1141, IBM1144, IBM1146, IBM1149, IBM424, "
    "IBM1026, IBM1112, IBM1156, IBM1160";

// The pages whose bytes of IBM037's German letters are letters too.
const std::string german_in_037 =
    "IBM037, IBM280, IBM284, IBM285, IBM297, IBM500, IBM1047, IBM1140, IBM1144, IBM1145, IBM1146, IBM1147, "
    "IBM1148, IBM870, IBM1025, IBM1112, IBM1123, IBM1153, IBM1154, IBM1156, IBM1158, IBM1164";

std::vector<run_case> guesses()
{
    const std::vector<std::string> texts = prose();
    return {
        {"be16", records(texts), {}, "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout be16 in.rec in.txt",
                    "be16, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII",
                    "lines, bytes: 1 record, the longest 1804 bytes, 96.7% printable, ASCII" + any,
                    "fixed:1, bytes: 1804 records, the longest 1 byte, 96.7% printable, ASCII" + any}),
         "", {}},
        {"le16", le16(texts, '\0'), {}, "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout le16 in.rec in.txt",
                    "le16, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII",
                    "lines, bytes: 1 record, the longest 1804 bytes, 96.7% printable, ASCII" + any,
                    "fixed:1, bytes: 1804 records, the longest 1 byte, 96.7% printable, ASCII" + any}),
         "", {}},
        {"rdw", rdw(texts), {}, "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout rdw in.rec in.txt",
                    "rdw, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII"}),
         "", {}},
        {"vb", vb(texts, 200), {}, "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout vb in.rec in.txt",
                    "vb, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII",
                    // vb's blocks are vbs's, of whole records alone.
                    "vbs, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII"}),
         "", {}},
        {"rdw-data", rdw_data(texts), {}, "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout rdw-data in.rec in.txt",
                    "rdw-data, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII"}),
         "", {}},
        {"be16-unpadded", be16_unpadded(texts), {}, "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout be16-unpadded in.rec in.txt",
                    "be16-unpadded, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII",
                    "lines, bytes: 1 record, the longest 1785 bytes, 97.7% printable, ASCII" + any,
                    "fixed:1, bytes: 1785 records, the longest 1 byte, 97.7% printable, ASCII" + any}),
         "", {}},
        {"be32", be32(texts), {}, "recflat --guess=in.rec", 0, lines_out({"recflat --layout be32 in.rec in.txt",
                    "be32, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII",
                    // A header of a short record is an empty record and a length.
                    "be16-unpadded, bytes: 80 records, the longest 46 bytes, 100.0% printable, ASCII"}), "", {}},
        {"le32", le32(texts), {}, "recflat --guess=in.rec", 0, lines_out({"recflat --layout le32 in.rec in.txt",
                    "le32, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII"}), "", {}},
        // Blocks of 40 bytes: the longer lines span them, which vb refuses.
        {"vbs", vbs(texts, 40), {}, "recflat --guess=in.rec", 0, lines_out({"recflat --layout vbs in.rec in.txt",
                    "vbs, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII"}), "", {}},
        // EBCDIC text whose lines end in NL, as z/OS UNIX keeps it.
        {"lines in IBM037", "",
         [](const std::string& dir) {
             std::string file;
             for (const std::string& line : encoded(german(), "IBM037", dir))
                 file += line + "\x15";
             write_file(dir + "/in.rec", file);
         },
         "recflat --guess=in.rec", 0, lines_out({"recflat --layout lines --encoding IBM037 in.rec in.txt",
                    "lines, IBM037: 40 records, the longest 36 bytes, 100.0% printable, EBCDIC (" + german_in_037 +
                        " fit its letters)" + any,
                    "fixed:1, IBM037: 1470 records, the longest 1 byte, 97.2% printable, EBCDIC (" + german_in_037 +
                        " fit its letters)" + any}), "", {}},
        // dd pads each line to 64 bytes: 64 wins over its divisors and
        // multiples.
        {"fixed, as dd writes it", "", text_file(joined(texts)),
         "dd if=t.txt of=in.rec conv=block cbs=64 status=none && recflat --guess=in.rec", 0,
         lines_out({"recflat --layout fixed:64 in.rec in.txt",
                    "fixed:64, bytes: 40 records, the longest 64 bytes, 100.0% printable, ASCII",
                    "lines, bytes: 1 record, the longest 2560 bytes, 100.0% printable, ASCII" + any,
                    "fixed:1, bytes: 2560 records, the longest 1 byte, 100.0% printable, ASCII" + any}),
         "", {}},
        {"fixed EBCDIC, as dd and iconv write it", "", text_file(joined(texts)),
         "dd if=t.txt conv=block cbs=80 status=none | iconv -f ASCII -t IBM037 >in.rec && recflat --guess=in.rec", 0,
         lines_out({"recflat --layout fixed:80 --encoding IBM037 in.rec in.txt",
                    "fixed:80, IBM037: 40 records, the longest 80 bytes, 100.0% printable, EBCDIC (" + exclaiming +
                        " fit its letters)",
                    "lines, IBM037: 1 record, the longest 3200 bytes, 100.0% printable, EBCDIC (" + exclaiming +
                        " fit its letters)" + any,
                    "fixed:1, IBM037: 3200 records, the longest 1 byte, 100.0% printable, EBCDIC (" + exclaiming +
                        " fit its letters)" + any}),
         "", {}},
        // German's letters tell the pages that have them where IBM273 has
        // them.
        {"rdw in IBM273", "",
         [](const std::string& dir) { write_file(dir + "/in.rec", rdw(encoded(german(), "IBM273", dir))); },
         "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout rdw --encoding IBM273 in.rec in.txt",
                    "rdw, IBM273: 40 records, the longest 36 bytes, 100.0% printable, EBCDIC (IBM273, IBM277, "
                    "IBM278, IBM280, IBM1141, IBM1142, IBM1143, IBM1144, IBM1026, IBM1122, IBM1157 fit its letters)"}),
         "", {}},
        {"UTF-8 in be16-unpadded", be16_unpadded(german()), {}, "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout be16-unpadded in.rec in.txt",
                    "be16-unpadded, bytes: 40 records, the longest 40 bytes, 100.0% printable, UTF-8",
                    "lines, bytes: 1 record, the longest 1670 bytes, 97.3% printable, UTF-8" + any,
                    "fixed:1, ISO-8859-1: 1670 records, the longest 1 byte, 95.2% printable, ISO-8859-1" + any}),
         "", {}},
        {"ISO-8859-1 in rdw", "",
         [](const std::string& dir) { write_file(dir + "/in.rec", rdw(encoded(german(), "ISO-8859-1", dir))); },
         "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout rdw --encoding ISO-8859-1 in.rec in.txt",
                    "rdw, ISO-8859-1: 40 records, the longest 36 bytes, 100.0% printable, ISO-8859-1"}),
         "", {}},
        // No layout with headers: lines reads LF text.
        {"LF text", joined(texts), {}, "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout lines in.rec in.txt",
                    "lines, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII" + any,
                    "fixed:1, bytes: 1745 records, the longest 1 byte, 97.7% printable, ASCII" + any}),
         "", {}},
        {"empty", "", {}, "recflat --guess=in.rec", 0,
         lines_out({"recflat --layout be16 in.rec in.txt",
                    "The file is empty: every layout reads it, as no records."}),
         "", {}},
        // The bytes of no text: a header read by chance stops at a check.
        {"binary", std::string("\x00\x00\x00\x06\x01\x02\x03\x04\x05\x06\x00\x00\xFF\x00\x01", 15) +
                       std::string(200, '\x80'), {}, "recflat --guess=in.rec", 3,
         lines_out({"No layout reads it whole into text.",
                    "be16-unpadded reads furthest: 3 records, then the length word at byte 12 asks for 65280 "
                    "bytes, and 201 are left"}),
         "", {}},
        // be16 reads zeros whole as a zero length and zeros after it; le16
        // as empty records.
        {"zeros", std::string(5000, '\0'), {}, "recflat --guess=in.rec", 3,
         lines_out({"No layout reads it whole into text.",
                    "le16 reads furthest: 2500 records, all of it, but they hold no text"}),
         "", {}},
        {"an image's header", "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x01\x00\x00\x00\x01\x00\x08\x06"s +
                                  std::string(40, '\xE7'), {}, "recflat --guess=in.rec", 3,
         lines_out({"No layout reads it whole into text.",
                    "vb reads furthest: 0 records, then the record descriptor at byte 4 fails the check spare == 0"}),
         "", {}},
        {"standard input", rdw(texts), {}, "recflat --guess=- <in.rec", 0,
         lines_out({"recflat --layout rdw - -",
                    "rdw, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII"}),
         "", {}},
        // Names as the shell takes them back.
        {"a name to quote", rdw(texts), [](const std::string& dir) { ::rename((dir + "/in.rec").c_str(), (dir + "/it's a.rec").c_str()); },
         "recflat \"--guess=it's a.rec\"", 0,
         lines_out({windows_build() ? "recflat --layout rdw \"it's a.rec\" \"it's a.txt\""
                                    : "recflat --layout rdw 'it'\\''s a.rec' 'it'\\''s a.txt'",
                    "rdw, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII"}),
         "", {}},
        {"a name that begins with -", rdw(texts), [](const std::string& dir) { ::rename((dir + "/in.rec").c_str(), (dir + "/-r").c_str()); },
         "recflat --guess=-r", 0,
         lines_out({"recflat --layout rdw -- -r -r.txt",
                    "rdw, bytes: 40 records, the longest 46 bytes, 100.0% printable, ASCII"}),
         "", {}},
        {"a missing file", "", {}, "recflat --guess=missing.rec", 3, "", report("in"), {}},
        // Two arguments are two files, as ever.
        {"--guess and a file", rdw(texts), {}, "recflat --guess in.rec", 3, "", report("in"),
         {{"in.rec", rdw(texts)}}},
    };
}

INSTANTIATE_TEST_SUITE_P(guesses, end_to_end, ::testing::ValuesIn(guesses()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A file larger than what a guess reads: the record cut at the limit is no
// failure, and the guess says that it read a part.
TEST_F(recflat_runs, a_guess_reads_the_first_64_mib)
{
    std::string file = rdw(lines_of_100(700000));
    ASSERT_GT(file.size(), std::size_t{64} << 20);
    write_file(dir + "/in.rec", file);
    result r = run("recflat --guess=in.rec");
    EXPECT_EQ(r.status, 0);
    const std::string cut = "; its last record cut at the limit";
    EXPECT_EQ(r.out, lines_out({"recflat --layout rdw in.rec in.txt",
                                "rdw, bytes: 651542 records, the longest 99 bytes, 98.9% printable, ASCII" + cut,
                                "lines, bytes: 651543 records, the longest 102 bytes, 97.0% printable, ASCII" + any,
                                "fixed:1, bytes: 67108864 records, the longest 1 byte, 96.1% printable, ASCII" + any,
                                // Headers without checks, read by chance up to the limit (be32's and
                                // le32's first records ask for more than the file holds).
                                "be16-unpadded, bytes: 3215 records, the longest 31354 bytes, 96.1% printable, ASCII" +
                                    cut,
                                "le16, bytes: 2947 records, the longest 31097 bytes, 96.1% printable, ASCII" + cut,
                                "Only the first 64 MiB were read: the file holds more."}));
}

// Past the limit, headers that read text by chance (be16's, le16's) check out
// as far as the limit cuts their last record: fixed records that line up go
// before them, and a be16 conversion's reason line names those, not be16.
TEST_F(recflat_runs, a_guess_past_the_limit_takes_records_that_line_up)
{
    std::vector<std::string> lines;
    for (int at = 0; at < 917505; ++at)
        lines.push_back("Record " + std::to_string(1000000 + at) + " holds some words");
    std::string file = fixed(lines, 80);
    ASSERT_GT(file.size(), std::size_t{70} << 20);
    write_file(dir + "/in.rec", file);
    result r = run("recflat --guess=in.rec");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), "recflat --layout fixed:80 in.rec in.txt");
    if (windows_build())
        return;  // its console's reason lines: terminals.cpp
    auto [sent, converted] = run_on_terminal("recflat in.rec o.txt");
    EXPECT_EQ(converted.status, 3);
    EXPECT_NE(sent.find("; --layout fixed:80 reads its first 64 MiB whole as text"), std::string::npos) << sent;
}

}  // namespace
