// --asa: records whose text starts with an ASA print control, read into the
// lines a printer would space them into, and lines folded back into such
// records; the checks that stop either way, and the option's refusals.

#include "runs.h"

namespace {

// A run of the first way on in.rec, into out.txt.
run_case reads(const char* name, const std::string& options, std::string records, long long lines,
               std::string text)
{
    return {name, records, {}, "recflat --asa " + options + " in.rec out.txt", 0, done(lines), "",
            {{"out.txt", text}}};
}

// The same, failing check after records whose text fills the text file's
// first two blocks, which it keeps.
const std::vector<std::string> before = lines_of_100(100);
std::vector<std::string> behind_a_space(const std::vector<std::string>& texts)
{
    std::vector<std::string> controlled;
    for (const std::string& text : texts)
        controlled.push_back(" " + text);
    return controlled;
}
run_case fails(const char* name, const std::string& options, std::string records, const char* check)
{
    return {name, records, {}, "recflat --asa " + options + " in.rec out.txt", 3, "", report(check),
            {{"out.txt", first_blocks(before, 2)}}};
}

std::vector<run_case> first_way()
{
    const char* const other_byte = "memchr(controls, *text, 16) != NULL";
    // Each control once: space, 0 and - space one, two and three lines; 1
    // to 9 and A to C skip to a new page; + prints over the line before.
    const std::vector<std::string> each = {" A", "0B", "-C", "1D", "+E", "2F", "9G", "AH", "CI"};
    const std::string each_text = "A\r\n" "\r\nB\r\n" "\r\n\r\nC\r\n" "\fD\r\n" "E\r\n" "\fF\r\n" "\fG\r\n"
                                  "\fH\r\n" "\fI\r\n";
    return {
        reads("each_control_in_rdw_records", "--layout rdw", rdw(each), 12, each_text),
        reads("each_control_in_be16_records", "", records(each), 12, each_text),
        reads("each_control_in_vb_blocks", "--layout vb", vb_block(rdw(each)), 12, each_text),
        reads("each_control_in_le16_records", "--layout le16", le16(each), 12, each_text),
        reads("each_control_in_rdw_data_records", "--layout rdw-data", rdw_data(each), 12, each_text),
        reads("each_control_in_be16_unpadded_records", "--layout be16-unpadded", be16_unpadded(each), 12, each_text),
        reads("controls_alone", "--layout rdw", rdw({" ", "0", "-", "1", "+"}), 8,
              "\r\n" "\r\n\r\n" "\r\n\r\n\r\n" "\f\r\n" "\r\n"),
        // be16's NUL ends the text after the control; every other layout
        // keeps it, and the LF in a text is a line's end as ever.
        reads("be16_nul_after_the_control", "", records({" A\0B"s, "0\0"s}), 3, "A\r\n\r\n\r\n"),
        reads("rdw_nul_and_lf_after_the_control", "--layout rdw", rdw({"1A\0B\nC"s}), 1, "\fA\0B\r\nC\r\n"s),
        // fixed: the control is the record's first byte, and the spaces
        // after it go as trailing spaces do.
        reads("fixed_trailing_spaces_after_the_control", "--layout fixed:4", "1AB 0   " "     X  "s, 5,
              "\fAB\r\n\r\n\r\n\r\nX\r\n"),
        reads("fixed_1_is_the_control_alone", "--layout fixed:1", "1 0", 4, "\f\r\n\r\n\r\n\r\n"),
        // IBM037's controls: space 40, 0 F0, - 60, 1 F1, + 4E, C C3.
        reads("ebcdic_controls", "--layout vb --encoding IBM037",
              vb_block(rdw({"\x40\xC1", "\xF0\xC2", "\x60\xC3", "\xF1\xC4", "\x4E\xC5", "\xC3\xC6"})), 9,
              "A\r\n\r\nB\r\n\r\n\r\nC\r\n\fD\r\nE\r\n\fF\r\n"),
        // IBM273's: 1 F1, space 40, 0 F0; A to C C1 to C3.
        reads("ebcdic_fixed_records", "--layout fixed:3 --encoding IBM273",
              "\xF1\xC1\x40" "\x40\x40\x40" "\xF0\xC2\xC3"s, 4, "\fA\r\n\r\n\r\nBC\r\n"),
        // A spanned record's control is its first byte, in whichever
        // segment: another writer's may begin with an empty one.
        reads("vbs_control_after_an_empty_first_segment", "--layout vbs",
              vb_block(segment("", 1)) + vb_block(segment("0A", 3)) + vb_block(segment("B", 2)), 2, "\r\nAB\r\n"),
        reads("empty_file", "--layout rdw", "", 0, ""),
        fails("another_byte", "--layout rdw", rdw(behind_a_space(before)) + rdw({"DA"}), other_byte),
        fails("a_lowercase_letter", "", records(behind_a_space(before)) + records({"a"}), other_byte),
        fails("a_nul_where_the_control_goes", "", records(behind_a_space(before)) + records({"\0A"s}), other_byte),
        // Under a page, the page's controls alone: an ASCII space is none
        // in IBM037, and F1 is none as bytes.
        {"an_ascii_space_under_ibm037",
         rdw(std::vector<std::string>(100, "\x40" + std::string(99, '\xC1'))) + rdw({" A"}), {},
         "recflat --asa --layout rdw --encoding IBM037 in.rec out.txt", 3, "", report(other_byte),
         {{"out.txt", first_blocks(std::vector<std::string>(100, std::string(99, 'A')), 2)}}},
        fails("an_ebcdic_1_as_bytes", "--layout rdw", rdw(behind_a_space(before)) + rdw({"\xF1" "A"}), other_byte),
        fails("an_empty_rdw_record", "--layout rdw", rdw(behind_a_space(before)) + rdw({""}), "len >= 1"),
        fails("an_empty_le16_record", "--layout le16", le16(behind_a_space(before)) + le16({"", " A"}), "len >= 1"),
        fails("an_empty_be16_unpadded_record", "--layout be16-unpadded",
              be16_unpadded(behind_a_space(before)) + be16_unpadded({""}), "len >= 1"),
        // The layout's own checks stay as they are.
        fails("a_cut_record", "--layout rdw", rdw(behind_a_space(before)) + "\x00\x09\x00\x00 A"s, "result == len"),
    };
}

INSTANTIATE_TEST_SUITE_P(print_control, end_to_end, ::testing::ValuesIn(first_way()),
                         [](const auto& info) { return std::string(info.param.name); });

// The way back, in.txt into o.rec, with the options given.
run_case back(const char* name, std::string text, std::string line, int status, std::string out, std::string err,
              std::vector<file_state> files)
{
    return {name, "", [text](const std::string& dir) { write_file(dir + "/in.txt", text); }, line, status,
            out, err, files};
}
run_case writes(const char* name, const std::string& options, std::string text, long long lines,
                std::string records)
{
    return back(name, text, "recflat --asa --to-records " + options + " in.txt o.rec", 0, done(lines), "",
                {{"o.rec", records}});
}
// The way back failing a check, then the record file read the first way into
// back.txt, which passes every check.
run_case stops(const char* name, const std::string& options, std::string text, const char* check,
               std::string records, std::string lines)
{
    return back(name, text,
                "r() { recflat \"$@\"; }; r --asa --to-records " + options + " in.txt o.rec; s=$?; r --asa " +
                    options + " o.rec back.txt >/dev/null && exit $s",
                3, "", report(check), {{"o.rec", records}, {"back.txt", lines}});
}

std::vector<run_case> way_back()
{
    return {
        // One empty line before a line is 0, two are -, and more go first as
        // records of a space alone.
        writes("empty_lines_fold_into_controls", "--layout rdw", "A\n\nB\n\n\nC\n\n\n\nD\n\n\n\n\nE\n", 15,
               rdw({" A", "0B", "-C", " ", "-D", " ", " ", "-E"})),
        writes("cr_lf_lines_fold_the_same", "--layout rdw", "A\r\n\r\nB\r\n\n\r\nC", 6, rdw({" A", "0B", "-C"})),
        // A form feed that starts a line is 1, and the empty lines before it
        // are records of their own; one elsewhere is a byte of the text.
        writes("a_leading_form_feed_is_1", "--layout rdw", "\fA\n\n\fB\n\f\nC\fD\n\n\n\fE", 8,
               rdw({"1A", " ", "1B", "1", " C\fD", " ", " ", "1E"})),
        writes("empty_lines_at_the_end_are_records", "--layout rdw", "A\n\n\n", 3, rdw({" A", " ", " "})),
        writes("empty_lines_alone", "--layout rdw", "\n\r\n", 2, rdw({" ", " "})),
        writes("empty_text", "--layout rdw", "", 0, ""),
        writes("be16_records", "", "A\n\nBC\n", 3, records({" A", "0BC"})),
        writes("le16_records", "--layout le16", "A\n\nBC\n", 3, "\x02\x00 A" "\x03\x00" "0BC\x00"s),
        writes("vb_blocks", "--layout vb --block 14", "A\n\nB\n\n\n\n", 6,
               vb_block(rdw({" A"})) + vb_block(rdw({"0B"})) + vb_block(rdw({" ", " "})) + vb_block(rdw({" "}))),
        writes("vb_smallest_block_with_a_control", "--layout vb --block 9", "\n\n", 2,
               vb_block(rdw({" "})) + vb_block(rdw({" "}))),
        writes("fixed_records", "--layout fixed:4", "AB\n\nC\n\fD\n", 4, " AB 0C  1D  "),
        writes("fixed_1", "--layout fixed:1", "\n\f\n\n", 3, " 1 "),
        // The controls in the page: space 40, 0 F0, - 60, 1 F1.
        writes("ebcdic_controls", "--layout rdw --encoding IBM037", "A\n\nB\n\n\nC\n\fD\n\n", 8,
               rdw({"\x40\xC1", "\xF0\xC2", "\x60\xC3", "\xF1\xC4", "\x40"})),
        writes("ebcdic_fixed_records", "--layout fixed:3 --encoding IBM1047", "\né\n\fé", 3,
               "\xF0\x51\x40" "\xF1\x51\x40"),
        // The control is a byte of the record: be16's longest line is one
        // shorter.
        writes("longest_be16_line_behind_its_control", "", std::string(65533, 'x'), 1,
               "\xFF\xFE "s + std::string(65533, 'x')),
        writes("longest_fixed_line_behind_its_control", "--layout fixed:3", "ab\n", 1, " ab"),
        // A line that fails leaves the records of every line before it, the
        // empty lines held for its control too.
        stops("be16_line_too_long_for_its_control", "", "A\n\n" + std::string(65534, 'x') + "\n", "len <= 65534",
              records({" A", " "}), "A\r\n\r\n"),
        stops("fixed_line_too_long_for_its_control", "--layout fixed:3", "ab\n\n\nabc\n", "len <= record_size",
              " ab" + std::string(6, ' '), "ab\r\n\r\n\r\n"),
        stops("rdw_line_too_long_after_a_form_feed", "--layout rdw", "A\n\n\f" + std::string(65531, 'w') + "\n",
              "len <= 65531", rdw({" A", " "}), "A\r\n\r\n"),
        stops("be16_nul_after_empty_lines", "", "A\n\n\nB\0C\n"s, "memchr(line, 0, len) == NULL",
              records({" A", " ", " "}), "A\r\n\r\n\r\n"),
        stops("no_utf8_after_a_form_feed", "--layout rdw --encoding IBM037", "A\n\f\xC3\n", "utf8_valid",
              rdw({"\x40\xC1"}), "A\r\n"),
        stops("a_character_the_page_lacks_after_an_empty_line", "--layout rdw --encoding IBM037", "A\n\n中\n",
              "in_code_page", rdw({"\x40\xC1", "\x40"}), "A\r\n\r\n"),
    };
}

INSTANTIATE_TEST_SUITE_P(print_control_back, end_to_end, ::testing::ValuesIn(way_back()),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<run_case> options()
{
    auto refused = [](const char* name, std::string options, std::string why) {
        return back(name, "AB\n", "recflat " + options + " in.txt o.rec", 1, usage(), option_line(why),
                    {{"o.rec", std::nullopt}});
    };
    const std::string smallest = " is no block size with --asa: --block takes 9 to 32760 with it";
    return {
        refused("asa_given_twice", "--asa --to-records --asa",
                "--asa comes after the same option: each is given at most once"),
        refused("asa_takes_no_value", "--asa=yes",
                "--asa=yes is no option: the options are --layout NAME, --encoding NAME, --asa, --to-records, "
                "--block N and --"),
        refused("smallest_block_before_asa", "--to-records --layout vb --block 8 --asa", "8" + smallest),
        refused("smallest_block_after_asa", "--asa --block=8 --to-records --layout vb", "8" + smallest),
        refused("block_without_the_way_back", "--asa --layout vb --block 9",
                "--block is for the way back into vb and vbs records alone: --to-records --layout vb or vbs"),
    };
}

INSTANTIATE_TEST_SUITE_P(print_control_options, end_to_end, ::testing::ValuesIn(options()),
                         [](const auto& info) { return std::string(info.param.name); });

// On a terminal, the report says which record holds what, by the offset of
// its header; and a line too long says that its control takes a byte.
TEST_F(recflat_runs, print_control_reports_on_a_terminal_say_why)
{
    const std::string other_byte = "memchr(controls, *text, 16) != NULL";
    struct {
        const char* name;
        std::string file, line, check, why;  // the file is in.rec, or the way back's in.txt
    } cases[] = {
        {"another byte", rdw({" A", "XB"}), "recflat --asa --layout rdw in.rec o.txt",
         other_byte, "in.rec: the record at byte 6 starts with 58, which is no ASA print control"},
        {"a record inside its block", vb_block(rdw({" A", "DB"})), "recflat --asa --layout vb in.rec o.txt",
         other_byte, "in.rec: the record at byte 10 starts with 44, which is no ASA print control"},
        {"be16's NUL", records({" A", "\0A"s}), "recflat --asa in.rec o.txt", other_byte,
         "in.rec: the record at byte 4 starts with 00, which is no ASA print control"},
        {"a fixed record", "1AZB", "recflat --asa --layout fixed:2 in.rec o.txt", other_byte,
         "in.rec: the record at byte 2 starts with 5A, which is no ASA print control"},
        {"the page's byte", rdw({"\x40\xC1", "\x5B\xC1"}), "recflat --asa --layout rdw --encoding IBM037 in.rec o.txt",
         other_byte, "in.rec: the record at byte 6 starts with 5B, which is no ASA print control"},
        // The record's number, not the lines its controls made; a line of
        // lines records starts where its newline-ended bytes do.
        {"a byte the page leaves undefined", records({"\xF0\xC1", "\x40\x70"}),
         "recflat --asa --encoding IBM424 in.rec o.txt", "byte_defined",
         "record 2 of in.rec, from byte 4, holds byte 0x70 at byte 7, which IBM424 leaves undefined"},
        {"a byte the page leaves undefined, in lines", "\x40\xC1\x15\xF0\xC1\x70\x15",
         "recflat --asa --layout lines --encoding IBM424 in.rec o.txt", "byte_defined",
         "record 2 of in.rec, from byte 3, holds byte 0x70 at byte 5, which IBM424 leaves undefined"},
        {"an empty record", rdw({" A", ""}), "recflat --asa --layout rdw in.rec o.txt", "len >= 1",
         "in.rec: the record at byte 6 is empty, without the print control --asa reads"},
        {"be16 the way back", std::string(65534, 'x'), "recflat --asa --to-records in.txt o.rec", "len <= 65534",
         "line 1 of in.txt, from byte 0, is longer than 65533 bytes, the most a be16 record holds (--asa's print "
         "control takes a byte of the record)"},
        {"fixed the way back", "ab\n" + std::string(80, 'f'),
         "recflat --asa --to-records --layout fixed:80 in.txt o.rec",
         "len <= record_size",
         "line 2 of in.txt, from byte 3, is longer than 79 bytes, the record's size: a line is never cut (--asa's "
         "print control takes a byte of the record)"},
        {"vb the way back", std::string(92, 'v'), "recflat --asa --to-records --layout vb --block 100 in.txt o.rec",
         "len + 8 <= block",
         "line 1 of in.txt, from byte 0, is longer than 91 bytes, the most a record holds in a block of --block's "
         "size (--asa's print control takes a byte of the record)"},
        {"a NUL after a form feed", "a\n\fb\0"s, "recflat --asa --to-records in.txt o.rec",
         "memchr(line, 0, len) == NULL",
         "line 2 of in.txt holds a NUL at byte 4, where a be16 record's line would end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/in.rec", c.file);
        write_file(dir + "/in.txt", c.file);
        auto [sent, r] = run_on_terminal(c.line);
        EXPECT_EQ(r.status, 3);
        expect_reason_on_terminal(sent, c.check, c.why, false);
    }
}

}  // namespace
