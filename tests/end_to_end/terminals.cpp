// Standard error on a terminal: the progress line, and the line a report ends
// with there.

#include <sys/stat.h>

#include "runs.h"

namespace {

// What a terminal shows after the bytes it was sent: each carriage return goes
// back to the line's start, and later characters cover earlier ones. The
// rows, their trailing spaces and the empty rows at the end left out.
std::string screen_of(const std::string& sent)
{
    std::vector<std::string> rows(1);
    std::size_t column = 0;
    for (char c : sent) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            rows.emplace_back();
        } else {
            std::string& row = rows.back();
            if (row.size() <= column)
                row.resize(column + 1, ' ');
            row[column++] = c;
        }
    }
    std::string screen;
    for (std::string& row : rows)
        screen += row.erase(row.find_last_not_of(' ') + 1) + "\n";
    return screen.erase(screen.find_last_not_of('\n') + 1);
}

// A long conversion with standard error on a terminal: a producer sends a
// record file through a FIFO a megabyte at a time over more than two seconds.
// The progress line shows while it runs and is gone from the screen when
// recflat ends; the text file, the status and standard output are as without
// it. Nothing reaches a terminal from a short run, from a standard error that
// is a pipe, or with RECFLAT_PROGRESS=0.
TEST_F(recflat_runs, progress_line_on_a_terminal)
{
    if (windows_build())
        GTEST_SKIP() << "POSIX only";
    const std::vector<std::string> many = lines_of_100(80000);
    const std::string text = expand(lines(many));
    const std::string cut_report = report("result == len");
    const std::string slow_producer =
        "mkfifo f && { for i in $(seq 0 7); do dd if=in.rec bs=1M skip=$i count=1 status=none;"
        " sleep 0.3; done >f & } && ";
    const std::string then_wait = "; s=$?; wait; exit $s";
    const std::string progress = "recflat: ";
    const std::string finished = through_terminal(done(many.size()));
    struct {
        const char* name;
        std::string line;
        bool output_too;  // standard output on the terminal as well
        std::string input;
        // Exactly what the terminal was sent, where no progress line is to
        // show; otherwise the line is to show on the way.
        std::optional<std::string> sent;
        std::string screen;
        int status;
        std::string out, file;
    } cases[] = {
        {"long", slow_producer + "recflat f o.txt" + then_wait, false, records(many), {}, "", 0,
         done(many.size()), text},
        {"long, standard output on the terminal too", slow_producer + "recflat f o.txt" + then_wait,
         true, records(many), {}, screen_of(finished), 0, "", text},
        {"long, cut at the end", slow_producer + "recflat f o.txt" + then_wait, false,
         records(many) + "\x00\x10" "cut"s, {},
         screen_of(through_terminal(cut_report + "recflat: f ends inside a record: the length word at byte " +
                                    std::to_string(records(many).size()) +
                                    " asks for 16 bytes, 3 are left\r\n")),
         3, "",
         first_blocks(many, lines(many).size() / 4096)},
        {"long, le16", slow_producer + "recflat --layout le16 f o.txt" + then_wait, false, le16(many), {}, "",
         0, done(many.size()), text},
        {"long, turned off", slow_producer + "RECFLAT_PROGRESS=0 recflat f o.txt" + then_wait, false,
         records(many), "", "", 0, done(many.size()), text},
        // As cmd's "set RECFLAT_PROGRESS=0 " leaves it.
        {"long, turned off with spaces", slow_producer + "RECFLAT_PROGRESS=' 0 ' recflat f o.txt" + then_wait,
         false, records(many), "", "", 0, done(many.size()), text},
        {"long, standard error a pipe",
         slow_producer + "recflat f o.txt 2> >(cat >err.txt)" + then_wait, true, records(many),
         finished, screen_of(finished), 0, "", text},
        {"short", "recflat in.rec o.txt", false, some_records, "", "", 0, done(3),
         "AB\r\nCDE\r\nF\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/in.rec", c.input);
        std::remove((dir + "/o.txt").c_str());
        std::remove((dir + "/f").c_str());
        auto [sent, r] = run_on_terminal(c.line, c.output_too);
        if (c.sent)
            EXPECT_EQ(sent, *c.sent);
        else
            EXPECT_NE(sent.find(progress), std::string::npos) << "no progress line in: " << sent;
        EXPECT_EQ(screen_of(sent), c.screen) << "sent: " << sent;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(read_file(dir + "/o.txt") == c.file) << "the text file differs";
    }
    // Nor on a pipe as standard error.
    struct stat status;
    EXPECT_EQ(::stat((dir + "/err.txt").c_str(), &status), 0);
    EXPECT_EQ(read_file(dir + "/err.txt"), "");
}

// On a terminal, a failed check's report ends with one more line that says
// why: the file and the system's reason, or what was wrong, in words. Where
// standard error is not a terminal (every row of the table) the report is the
// same bytes as ever.
TEST_F(recflat_runs, a_report_on_a_terminal_says_why)
{
    const std::string cut_word_at = std::to_string(records(lines_of_100(100)).size());
    auto folder = [](const std::string& dir) { make_folder(dir + "/folder"); };
    struct {
        const char* name;
        std::string input;
        std::function<void(const std::string&)> setup;
        std::string line, check, why;
        bool posix_only = false;  // a POSIX device, or a descriptor closed, which breaks Wine
    } cases[] = {
        {"a missing record file", "", {}, "recflat missing.rec o.txt", "in",
         "cannot open missing.rec: No such file or directory"},
        {"a folder", "", folder, "recflat folder o.txt", "in",
         "cannot open folder: Is a directory"},
        {"a name with control characters", "", {}, "recflat $'a\\033[31mb\\tc.rec' o.txt", "in", "cannot open a\\x1B[31mb\\x09c.rec: No such file or directory"},
        {"standard input closed", "", {}, "recflat - o.txt <&-", "in",
         "cannot open standard input: Bad file descriptor", true},
        {"a C1 control and bytes that are no UTF-8", "", {}, "recflat $'a\\xc2\\x9bb\\xff\\xc3c\\xc3\\xa9.rec' o.txt",
         "in", "cannot open a\\xC2\\x9Bb\\xFF\\xC3c\xc3\xa9.rec: No such file or directory", true},
        {"a name too long to show whole", "", {}, "recflat " + std::string(3000, 'n') + ".rec o.txt", "in", "cannot open " + std::string(400, 'n') + "..." + std::string(396, 'n') +
                                ".rec: File name too long", true},
        {"a text file in no folder", some_records, {}, "recflat in.rec nowhere/o.txt", "out", "cannot open nowhere/o.txt: No such file or directory"},
        {"the record file as the text file", some_records, {}, "recflat in.rec ./in.rec", "out != in", "./in.rec is the record file under another name"},
        {"the record file named twice", some_records, {}, "recflat in.rec in.rec", "out != in", "in.rec is the record file itself"},
        {"standard output onto the record file", some_records, {}, "recflat in.rec o.txt >>in.rec",
         "in != stdout", "standard output goes to the record file in.rec"},
        {"standard output onto standard input's record file", some_records, {},
         "recflat - o.txt <in.rec >>in.rec", "in != stdout",
         "standard output goes to the file standard input reads the records from"},
        {"a record cut short", records(lines_of_100(100)) + "\x00\x10" "cut"s, {},
         "recflat in.rec o.txt", "result == len",
         "in.rec ends inside a record: the length word at byte " + cut_word_at +
             " asks for 16 bytes, 3 are left"},
        {"a length too long", "\xFF\xFF"s + std::string(100, 'z'), {}, "recflat in.rec o.txt",
         "len < (int) sizeof(input_line)-1",
         "in.rec: the length word at byte 0 gives 65535, one more than the longest record"},
        // Each layout's own checks, in its words.
        {"le16: a count too large", "\x40\x9C"s + std::string(100, 'z'), {}, "recflat --layout le16 in.rec o.txt",
         "len <= 32767", "in.rec: the count at byte 0 is 40000, more than the longest record's 32767"},
        {"le16: a record cut short", "\x10\x00" "cut"s, {}, "recflat --layout le16 in.rec o.txt", "result == len",
         "in.rec ends inside a record: the count at byte 0 asks for 16 bytes, 3 are left"},
        {"rdw: a length below the descriptor's", "\x00\x02\x00\x00"s, {}, "recflat --layout rdw in.rec o.txt",
         "len >= 4", "in.rec: the record descriptor at byte 0 gives the length 2, less than its own 4 bytes"},
        {"rdw: a segment", "\x00\x08\x00\x01" "abcd"s, {}, "recflat --layout rdw in.rec o.txt", "spare == 0",
         "in.rec: the record descriptor at byte 0 holds 1 in its bytes 2-3, where 0 belongs"},
        {"vb: a block length below the descriptor's", "\x00\x03\x00\x00"s, {}, "recflat --layout vb in.rec o.txt",
         "block >= 4", "in.rec: the block descriptor at byte 0 gives the length 3, less than its own 4 bytes"},
        {"vb: a record past its block", "\x00\x0c\x00\x00\x00\x20\x00\x00" "abcd"s, {},
         "recflat --layout vb in.rec o.txt", "len <= block",
         "in.rec: the record descriptor at byte 4 asks for 32 bytes, and its block has 8 left"},
        {"rdw-data: spare bytes not zero", rdw_data({"A"}) + "\x00\x02\x01\x00" "ab"s, {},
         "recflat --layout rdw-data in.rec o.txt", "spare == 0",
         "in.rec: the record header at byte 5 holds 256 in its bytes 2-3, where 0 belongs"},
        {"rdw-data: a header cut short", rdw_data({"A"}) + "\x00\x02\x00"s, {},
         "recflat --layout rdw-data in.rec o.txt", "result == len",
         "in.rec ends inside a record: the record header at byte 5 asks for 4 bytes, 3 are left"},
        {"rdw-data: a record cut short", rdw_data({"A"}) + "\x00\x06\x00\x00" "ab"s, {},
         "recflat --layout rdw-data in.rec o.txt", "result == len",
         "in.rec ends inside a record: the record header at byte 5 asks for 6 bytes, 2 are left"},
        {"be16-unpadded: one byte after the records", be16_unpadded({"ABC"}) + "\x00"s, {},
         "recflat --layout be16-unpadded in.rec o.txt", "result == len",
         "in.rec ends inside a record: the length word at byte 5 asks for 2 bytes, 1 is left; --layout be16 reads it "
         "whole as text"},
        {"be16-unpadded: a record cut short", be16_unpadded({"ABC"}) + "\x00\x09" "abc"s, {},
         "recflat --layout be16-unpadded in.rec o.txt", "result == len",
         "in.rec ends inside a record: the length word at byte 5 asks for 9 bytes, 3 are left"},
        {"be32: a length past 2^31 - 1", be32({"A"}) + "\x80\x00\x00\x00"s, {}, "recflat --layout be32 in.rec o.txt",
         "len <= 2147483647",
         "in.rec: the record header at byte 5 gives the length 2147483648, more than the longest record's 2147483647"},
        {"le32: a header cut short", le32({"A"}) + "\x00\x00"s, {}, "recflat --layout le32 in.rec o.txt",
         "result == len", "in.rec ends inside a record: the record header at byte 5 asks for 4 bytes, 2 are left"},
        {"be32: a long record cut short", be32({"A"}) + big_endian(200000, 4) + std::string(150000, 'p'), {},
         "recflat --layout be32 in.rec o.txt", "result == len",
         "in.rec ends inside a record: the record header at byte 5 asks for 200000 bytes, 150000 are left"},
        {"vbs: a last segment with no first", vb_block(rdw({"A"}) + segment("B", 2)), {},
         "recflat --layout vbs in.rec o.txt", "segment_in_order",
         "in.rec: the record descriptor at byte 9 holds a last segment, with no first before it"},
        {"vbs: a middle segment with no first", vb_block(segment("B", 3)), {}, "recflat --layout vbs in.rec o.txt",
         "segment_in_order", "in.rec: the record descriptor at byte 4 holds a middle segment, with no first before it"},
        {"vbs: a whole record after a first segment", vb_block(segment("A", 1)) + vb_block(rdw({"x"})), {},
         "recflat --layout vbs in.rec o.txt", "segment_in_order",
         "in.rec: the record descriptor at byte 13 holds a whole record, where the spanned record from byte 4 goes "
         "on"},
        {"vbs: a first segment after a first segment", vb_block(segment("A", 1) + segment("B", 1)), {},
         "recflat --layout vbs in.rec o.txt", "segment_in_order",
         "in.rec: the record descriptor at byte 9 holds a first segment, where the spanned record from byte 4 goes "
         "on"},
        {"vbs: the end after a first segment", vb_block(rdw({"A"}) + segment("B", 1)), {},
         "recflat --layout vbs in.rec o.txt", "segment_in_order",
         "in.rec: the record descriptor at byte 9 holds a first segment, and the file ends before its last"},
        {"vbs: a segment code past 3", vb_block(segment("B", 5)), {}, "recflat --layout vbs in.rec o.txt",
         "code <= 3 && spare == 0",
         "in.rec: the record descriptor at byte 4 holds 05 00 in its bytes 2-3, where a segment code from 0 to 3 and "
         "a zero belong"},
        {"vbs: a fourth byte not zero", vb_block("\x00\x05\x01\x80" "B"s), {}, "recflat --layout vbs in.rec o.txt",
         "code <= 3 && spare == 0",
         "in.rec: the record descriptor at byte 4 holds 01 80 in its bytes 2-3, where a segment code from 0 to 3 and "
         "a zero belong"},
        {"fixed: a record cut short", "abcdef", {}, "recflat --layout fixed:4 in.rec o.txt", "result == len",
         "in.rec ends inside a record: the record at byte 4 asks for 4 bytes, 2 are left"},
        // Another layout reads the file whole: the line says which.
        {"rdw read as be16", rdw({std::string(300, 'x')}), {}, "recflat in.rec o.txt", "result == len",
         "in.rec ends inside a record: the length word at byte 0 asks for 304 bytes, 302 are left; --layout rdw "
         "reads it whole as text"},
        {"--guess as two arguments", "", {}, "recflat --guess x.rec", "in",
         "cannot open --guess: No such file or directory; --guess=x.rec, one argument, guesses the layout of x.rec"},
        // A byte the page leaves undefined: the record's number and first
        // byte, the byte's offset and value, the page by its own name. Short
        // records the quick loop leaves to the checked read (more after them,
        // so that it meets them), a long one, one in a block, and a fixed
        // record of 1,000 across the first read's end (1 MiB), gathered, with
        // the byte past it.
        {"IBM424: a short record", records({"\xC1\xC2", "\xC1\xC1\x70"}) + records(std::vector<std::string>(100, "\xC1")), {},
         "recflat --encoding cp424 in.rec o.txt", "byte_defined",
         "record 2 of in.rec, from byte 4, holds byte 0x70 at byte 8, which IBM424 leaves undefined"},
        {"IBM875: a long record", rdw({"\xC1\xC2\xC3\xC4", std::string(150, '\xC1') + "\xDC" + std::string(49, '\xC1')}), {},
         "recflat --layout rdw --encoding IBM875 in.rec o.txt", "byte_defined",
         "record 2 of in.rec, from byte 8, holds byte 0xDC at byte 162, which IBM875 leaves undefined"},
        {"IBM4971: a record in a block", vb_block(rdw({"AB", "\xC1\xFD"}) + rdw(std::vector<std::string>(100, "\xC1"))), {},
         "recflat --layout vb --encoding IBM4971 in.rec o.txt", "byte_defined",
         "record 2 of in.rec, from byte 10, holds byte 0xFD at byte 15, which IBM4971 leaves undefined"},
        {"IBM424: a record across two reads", std::string(1048600, '\xF1') + "\xFE" + std::string(399, '\xF1'), {},
         "recflat --layout fixed:1000 --encoding IBM424 in.rec o.txt", "byte_defined",
         "record 1049 of in.rec, from byte 1048000, holds byte 0xFE at byte 1048600, which IBM424 leaves undefined"},
        {"a read error", "", {}, "recflat /proc/self/mem o.txt", "!ferror(in)", "cannot read /proc/self/mem: Input/output error", true},
        {"a full disk", records(lines_of_100(100)), {}, "recflat in.rec /dev/full", "result >= 0", "cannot write /dev/full: No space left on device", true},
        {"a full disk at the close", some_records, {}, "recflat in.rec /dev/full", "fclose(out) == 0", "cannot write out, flush or close /dev/full: No space left on device", true},
        {"a full standard output", some_records, {}, "recflat in.rec o.txt >/dev/full",
         "!ferror(stdout)",
         "cannot write to standard output: No space left on device", true},
    };
    for (const auto& c : cases) {
        if (c.posix_only && windows_build())
            continue;
        SCOPED_TRACE(c.name);
        write_file(dir + "/in.rec", c.input);
        if (c.setup)
            c.setup(dir);
        auto [sent, r] = run_on_terminal(c.line);
        EXPECT_EQ(r.status, 3);
        expect_reason_on_terminal(sent, c.check, c.why);
    }
}

// be16's zero length ends the data: where bytes follow it in a regular file,
// the terminal hears how many (from the file's size), and which layout reads
// the file whole, if one other than be16 does. From a pipe, whose rest is not
// read, it hears nothing; off a terminal the table's rows hold the bytes.
TEST_F(recflat_runs, be16s_early_end_on_a_terminal)
{
    const std::string rdw_file = rdw({"first line of text", "the second", "and the third"});
    struct {
        const char* name;
        std::string input, line, sent;
        long long lines;
    } cases[] = {
        {"rdw records", rdw_file, "recflat in.rec o.txt",
         "recflat: in.rec: the zero length word at byte 24 ends the data, and 27 bytes after it are left unread; "
         "--layout rdw reads it whole as text\r\n", 1},
        {"zeros after the records", some_records + std::string(4, '\0'), "recflat in.rec o.txt",
         "recflat: in.rec: the zero length word at byte 14 ends the data, and 2 bytes after it are left unread\r\n",
         3},
        {"from a pipe", rdw_file, "cat in.rec | recflat - o.txt", "", 1},
        {"nothing after it", some_records + std::string(2, '\0'), "recflat in.rec o.txt", "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/in.rec", c.input);
        auto [sent, r] = run_on_terminal(c.line);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, done(c.lines));
        if (windows_build())
            EXPECT_EQ(sent.empty(), c.sent.empty()) << "sent: " << sent;
        else
            EXPECT_EQ(sent, through_terminal(c.sent));
    }
}

}  // namespace
