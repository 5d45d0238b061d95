// The way back, --to-records: a text file's lines into the records of each
// layout, the options that ask for it, and the checks that stop it, with the
// record file they leave.

#include <unistd.h>

#include "runs.h"

namespace {

// The rows' text file is in.txt; in.rec stays empty.
run_case back(const char* name, std::string text, std::string line, int status, std::string out,
              std::string err, std::vector<file_state> files, bool posix_only = false)
{
    return {name, "", [text](const std::string& dir) { write_file(dir + "/in.txt", text); }, line, status,
            out, err, files, posix_only};
}

// A line that converts in.txt the way back into o.rec, with the options
// given, and the record file that leaves.
run_case converts(const char* name, const std::string& options, std::string text, long long lines,
                  std::string records)
{
    return back(name, text, "recflat --to-records " + options + " in.txt o.rec", 0, done(lines), "",
                {{"o.rec", records}});
}

// The way back, then what it left in o.rec read the first way into back.txt:
// the status and standard error are the way back's, standard output the
// reading's, which has to pass every check.
std::string read_back(const std::string& way_back, const std::string& reading)
{
    return "r() { recflat \"$@\"; }; " + way_back + "; s=$?; r " + reading + " o.rec back.txt && exit $s";
}

// The lines of 99 bytes each, a letter each.
std::vector<std::string> lines_of_99(int count)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(std::string(99, 'a' + i % 26));
    return texts;
}

// Lines of lowercase letters as IBM1047 records them, each ending in NL.
std::string ibm1047_lines(const std::vector<std::string>& texts)
{
    // a to i, j to r and s to z lie in three runs of the page.
    auto letter = [](char c) {
        return static_cast<char>(c <= 'i' ? 0x81 + (c - 'a') : c <= 'r' ? 0x91 + (c - 'j') : 0xA2 + (c - 's'));
    };
    std::string records;
    for (const std::string& text : texts) {
        for (char c : text)
            records += letter(c);
        records += '\x15';
    }
    return records;
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string whole;
    whole.reserve(piece.size() * times);
    for (std::size_t at = 0; at < times; ++at)
        whole += piece;
    return whole;
}

// vbs at a block of block bytes: a short line's record in an open block,
// then a line that spans from there, each segment as long as its block has
// room for.
std::string vbs_of_line(const std::string& short_line, const std::string& spanned, std::size_t block)
{
    std::string file;
    std::size_t used = 8 + short_line.size(), at = 0;
    std::string open = rdw({short_line});
    for (int code = 1; at < spanned.size(); code = 3) {
        std::size_t part = std::min(block - used - 4, spanned.size() - at);
        if (at + part == spanned.size())
            code = 2;
        file += vb_block(open + segment(spanned.substr(at, part), code));
        at += part;
        open.clear();
        used = 4;
    }
    return file;
}

// CR LF and LF lines, a CR inside a line, an empty line of each kind, and a
// last line without an LF.
const std::string mixed = "AB\r\nC\rD\n\r\n\nEFG\nlast";
const std::vector<std::string> mixed_lines = {"AB", "C\rD", "", "", "EFG", "last"};

std::vector<run_case> layouts()
{
    // Lines whose CR LF lies across the reads of a megabyte: each CR is the
    // last byte of a read (and of every 4,096 bytes).
    std::vector<std::string> split_lines(9000, std::string(126, 'x'));
    split_lines[0] = "z" + split_lines[0];
    const std::string split_text = "z" + repeated(std::string(126, 'x') + "\r\n", 9000);
    return {
        // be16's empty line is a record of one NUL: a length of 0 would end
        // the data.
        converts("be16_lines", "", mixed, 6,
                 records({"AB", "C\rD"}) + "\x00\x01\x00\x00" "\x00\x01\x00\x00"s + records({"EFG", "last"})),
        converts("le16_lines", "--layout le16", mixed, 6, le16(mixed_lines, '\0')),
        converts("rdw_lines", "--layout rdw", mixed, 6, rdw(mixed_lines)),
        converts("vb_lines", "--layout vb", mixed, 6, vb_block(rdw(mixed_lines))),
        converts("rdw_data_lines", "--layout rdw-data", mixed, 6, rdw_data(mixed_lines)),
        converts("be16_unpadded_lines", "--layout be16-unpadded", mixed, 6, be16_unpadded(mixed_lines)),
        converts("nul_is_a_byte_of_an_rdw_data_line", "--layout rdw-data", "\0\nA\0B\n"s, 2, rdw_data({"\0"s, "A\0B"s})),
        converts("nul_is_a_byte_of_a_be16_unpadded_line", "--layout be16-unpadded", "\0\nA\0B\n"s, 2,
                 be16_unpadded({"\0"s, "A\0B"s})),
        converts("longest_rdw_data_line", "--layout rdw-data", std::string(65535, 'd') + "\n", 1,
                 rdw_data({std::string(65535, 'd')})),
        converts("longest_be16_unpadded_line_once_encoded", "--layout be16-unpadded --encoding ISO-8859-1",
                 repeated("é", 65535), 1, be16_unpadded({std::string(65535, '\xE9')})),
        converts("be32_lines", "--layout be32", mixed, 6, be32(mixed_lines)),
        converts("le32_lines", "--layout le32", mixed, 6, le32(mixed_lines)),
        converts("vbs_lines", "--layout vbs", mixed, 6, vb_block(rdw(mixed_lines))),
        converts("nul_is_a_byte_of_a_be32_line", "--layout be32", "\0\nA\0B\n"s, 2, be32({"\0"s, "A\0B"s})),
        // Lines longer than a batch of records, held whole, among short ones.
        converts("be32_line_longer_than_a_batch", "--layout be32", "a\n" + std::string(2500000, 'b') + "\nc", 3,
                 be32({"a", std::string(2500000, 'b'), "c"})),
        converts("longest_le32_line_once_encoded", "--layout le32 --encoding ISO-8859-1",
                 "a\n" + repeated("é", 4194304) + "\r\n", 2, le32({"a", std::string(4194304, '\xE9')})),
        // A line that no block holds whole spans blocks: its first segment
        // fills the open block, where a descriptor and a byte fit there, and
        // the next record starts a block after its last.
        converts("vbs_line_spans_from_the_open_block", "--layout vbs --block 20", "AB\nCDEFGHIJKLMNOP\nQ\n", 3,
                 vb_block(rdw({"AB"}) + segment("CDEFGH", 1)) + vb_block(segment("IJKLMNOP", 2)) +
                     vb_block(rdw({"Q"}))),
        converts("vbs_line_spans_from_a_new_block", "--layout vbs --block 20", "ABCDEFGH\n0123456789abcdefghij\n", 2,
                 vb_block(rdw({"ABCDEFGH"})) + vb_block(segment("0123456789ab", 1)) + vb_block(segment("cdefghij", 2))),
        converts("vbs_middle_segments_of_a_byte", "--layout vbs --block 9", "abc\n\n", 2,
                 vb_block(segment("a", 1)) + vb_block(segment("b", 3)) + vb_block(segment("c", 2)) +
                     vb_block(rdw({""}))),
        converts("vbs_line_longer_than_a_batch", "--layout vbs --block 100", "x\n" + std::string(3000000, 's'), 2,
                 vbs_of_line("x", std::string(3000000, 's'), 100)),
        // lines: each line and the encoding's newline, LF or an EBCDIC
        // page's NL; every other byte as it is.
        converts("lines_lines", "--layout lines", mixed, 6, "AB\nC\rD\n\n\nEFG\nlast\n"),
        converts("nul_is_a_byte_of_a_lines_line", "--layout lines", "\0\nA\0B"s, 2, "\0\nA\0B\n"s),
        // A line longer than a batch goes to the file alone.
        converts("lines_line_longer_than_a_batch", "--layout lines", std::string(2500000, 'l') + "\r\nm", 2,
                 std::string(2500000, 'l') + "\nm\n"),
        converts("longest_lines_line", "--layout lines", std::string(4194304, 'l') + "\r\n", 1,
                 std::string(4194304, 'l') + "\n"),
        converts("lines_in_ibm037_end_in_nl", "--layout lines --encoding IBM037", "AB\r\nc\n\n", 3, "\xC1\xC2\x15\x83\x15\x15"),
        converts("lines_in_latin1_end_in_lf_and_keep_nel", "--layout lines --encoding ISO-8859-1", "\xC3\xA9\xC2\x85\n",
                 1, "\xE9\x85\n"),
        converts("fixed_lines", "--layout fixed:5", mixed, 6, fixed(mixed_lines, 5)),
        converts("fixed_line_as_long_as_the_record", "--layout fixed:3", "abc\nab\n", 2, "abcab "),
        converts("empty_text", "", "", 0, ""),
        converts("vb_empty_text", "--layout vb", "", 0, ""),
        // A CR is dropped only before an LF.
        converts("cr_at_the_end_of_the_text_is_kept", "--layout rdw", "A\r\nB\r", 2, rdw({"A", "B\r"})),
        converts("cr_lf_across_reads", "--layout rdw", split_text, 9000, rdw(split_lines)),
        converts("nul_is_a_byte_of_an_rdw_line", "--layout rdw", "A\0B\n"s, 1, rdw({"A\0B"s})),
        // A record goes into the block while the block holds it: the first
        // two fill 20 bytes, the third starts the next, and the fourth, as
        // long as a block of 20 takes, one of its own.
        converts("vb_blocks_at_a_small_block", "--layout vb --block 20", "AB\nCDEFGH\nI\nJKLMNOPQRSTU\n", 4,
                 vb_block(rdw({"AB", "CDEFGH"})) + vb_block(rdw({"I"})) + vb_block(rdw({"JKLMNOPQRSTU"}))),
        converts("vb_smallest_block_holds_an_empty_line", "--block=8 --layout vb", "\n\r\n", 2,
                 vb_block(rdw({""})) + vb_block(rdw({""}))),
        converts("vb_block_after_an_equals_sign", "--layout=vb --block=32759", "A\nB\n", 2, vb_block(rdw({"A", "B"}))),
        // Each character to the byte iconv -t IBM1141 gives it: G r ü ß e,
        // space, € 5, space, Ä Ö Ü.
        converts("ibm1141_euro_and_umlauts", "--encoding IBM1141", "Grüße €5 ÄÖÜ\n", 1,
                 "\x00\x0C" "\xC7\x99\xD0\xA1\x85\x40\x9F\xF5\x40\x4A\xE0\x5A"s),
        // IBM1160's Thai tone marks, each of which two bytes decode into, to
        // the byte iconv -t IBM1160 gives it: the second of each pair but the
        // last's first.
        converts("ibm1160_tone_marks_to_iconv_s_bytes", "--layout rdw --encoding IBM1160",
                 "\xE0\xB9\x88\xE0\xB9\x89\xE0\xB9\x8A\xE0\xB9\x8B\n", 1, rdw({"\xED\xEE\xEF\xFA"})),
        // IBM037: G r ü ß e, and Ä Ö Ü, space, a b; padded with its space,
        // 0x40.
        converts("fixed_pads_with_the_ebcdic_space", "--encoding IBM037 --layout fixed:8", "Grüße\r\nÄÖÜ ab\n", 2,
                 "\xC7\x99\xDC\x59\x85\x40\x40\x40" "\x63\xEC\xFC\x40\x81\x82\x40\x40"s),
        converts("fixed_pads_latin1_with_0x20", "--encoding LATIN1 --layout fixed:6", "Grüße", 1,
                 "\x47\x72\xFC\xDF\x65\x20"),
        // Its UTF-8 is twice as long as the longest be16 record; encoded, it
        // is that record.
        converts("longest_be16_line_once_encoded", "--encoding ISO-8859-1", repeated("é", 65534) + "\n", 1,
                 "\xFF\xFE"s + std::string(65534, '\xE9')),
        back("text_from_a_pipe_records_into_a_pipe", mixed,
             "cat in.txt | recflat --to-records --layout rdw - - | cat >o.rec", 0, "", done(6),
             {{"o.rec", rdw(mixed_lines)}}),
    };
}

INSTANTIATE_TEST_SUITE_P(way_back_layouts, end_to_end, ::testing::ValuesIn(layouts()),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<run_case> options()
{
    auto refused = [](const char* name, std::string options, std::string why) {
        return back(name, "AB\n", "recflat " + options + " in.txt o.rec", 1, usage(), option_line(why),
                    {{"o.rec", std::nullopt}});
    };
    const std::string sizes = " is no block size: --block takes 8 to 32760";
    const std::string vb_alone = " is for the way back into vb and vbs records alone: --to-records --layout vb or vbs";
    return {
        refused("block_below_8", "--to-records --layout vb --block 7", "7" + sizes),
        refused("block_above_32760", "--to-records --layout vb --block=32761", "32761" + sizes),
        refused("block_with_a_leading_zero", "--to-records --layout vb --block 08", "08" + sizes),
        refused("block_not_a_number", "--to-records --layout vb --block=x", "x" + sizes),
        refused("block_without_a_value", "--to-records --layout vb --block", "--block needs a value: 8 to 32760"),
        refused("block_without_to_records", "--layout vb --block=512", "--block=512" + vb_alone),
        refused("block_with_another_layout", "--block 512 --to-records --layout rdw", "--block" + vb_alone),
        refused("block_with_the_default_layout", "--to-records --block 512", "--block" + vb_alone),
        refused("block_given_twice", "--to-records --layout vb --block 20 --block=30",
                "--block=30 comes after the same option: each is given at most once"),
        refused("to_records_given_twice", "--to-records --layout le16 --to-records",
                "--to-records comes after the same option: each is given at most once"),
        refused("to_records_takes_no_value", "--to-records=yes",
                "--to-records=yes is no option: the options are --layout NAME, --encoding NAME, --asa, "
                "--to-records, --block N and --"),
        refused("an_option_the_way_back_lacks", "--to-records --blocks 20",
                "--blocks is no option: the options are --layout NAME, --encoding NAME, --asa, "
                "--to-records, --block N and --"),
    };
}

INSTANTIATE_TEST_SUITE_P(way_back_options, end_to_end, ::testing::ValuesIn(options()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each check that stops the way back: the record file keeps the records of
// every line before the failing one, whole, and reads back the first way.
std::vector<run_case> failed_checks()
{
    auto fails = [](const char* name, std::string text, std::string to_records, std::string reading,
                    const char* check, std::string records, long long lines_before, std::string lines) {
        return back(name, text, read_back("r --to-records " + to_records + " in.txt o.rec", reading), 3,
                    done(lines_before), report(check), {{"o.rec", records}, {"back.txt", lines}});
    };
    const std::string be16_longest(65534, 'x'), le16_longest(32767, 'y'), rdw_longest(65531, 'w'),
        vb_longest(32752, 'v');
    // Past a megabyte of records, so that more than one batch goes on
    // before the failure.
    const std::vector<std::string> many = lines_of_99(25000);
    return {
        fails("be16_line_too_long", "AB\n" + be16_longest + "\n" + std::string(65535, 'x') + "\nF\n", "",
              "", "len <= 65534", records({"AB", be16_longest}), 2, "AB\r\n" + be16_longest + "\r\n"),
        fails("be16_line_too_long_once_encoded", "é\n" + repeated("é", 65535) + "\n", "--encoding ISO-8859-1",
              "--encoding ISO-8859-1", "len <= 65534", records({"\xE9"}), 1, "é\r\n"),
        fails("le16_line_too_long", "A\n\n" + le16_longest + "\n" + std::string(32768, 'z'), "--layout le16",
              "--layout le16", "len <= 32767", le16({"A", "", le16_longest}, '\0'), 3,
              "A\r\n\r\n" + le16_longest + "\r\n"),
        fails("rdw_line_too_long", "A\r\n" + rdw_longest + "\r\n" + std::string(65532, 'w') + "\r\n",
              "--layout rdw", "--layout rdw", "len <= 65531", rdw({"A", rdw_longest}), 2,
              "A\r\n" + rdw_longest + "\r\n"),
        fails("rdw_data_line_too_long", "A\n\n" + std::string(65535, 'r') + "\n" + std::string(65536, 'r') + "\nB\n",
              "--layout rdw-data", "--layout rdw-data", "len <= 65535", rdw_data({"A", "", std::string(65535, 'r')}),
              3, "A\r\n\r\n" + std::string(65535, 'r') + "\r\n"),
        fails("be16_unpadded_line_too_long_once_encoded", "é\n\n" + repeated("é", 65536),
              "--layout be16-unpadded --encoding IBM037", "--layout be16-unpadded --encoding IBM037", "len <= 65535",
              be16_unpadded({"\x51", ""}), 2, "é\r\n\r\n"),
        // The default block of 32,760 bytes takes a record of 32,752 and its
        // block's descriptor.
        fails("vb_line_too_long_for_the_default_block", "A\n" + vb_longest + "\n" + std::string(32753, 'v'),
              "--layout vb", "--layout vb", "len + 8 <= block", vb_block(rdw({"A"})) + vb_block(rdw({vb_longest})),
              2, "A\r\n" + vb_longest + "\r\n"),
        // The open block, of 15 bytes, is written with that length.
        fails("vb_line_too_long_for_a_small_block", "AB\nCDEFGH\nI\nJK\n" + std::string(13, 'L') + "\nM\n",
              "--layout vb --block 20", "--layout vb", "len + 8 <= block",
              vb_block(rdw({"AB", "CDEFGH"})) + vb_block(rdw({"I", "JK"})), 4, "AB\r\nCDEFGH\r\nI\r\nJK\r\n"),
        fails("vb_many_blocks_before_a_line_too_long", lines(many) + std::string(993, 'L') + "\n",
              "--layout vb --block 1000", "--layout vb", "len + 8 <= block", vb(many, 996), 25000,
              expand(lines(many))),
        fails("be32_line_too_long", "A\n" + std::string(4194305, 'x') + "\nB\n", "--layout be32", "--layout be32",
              "len <= 4194304", be32({"A"}), 1, "A\r\n"),
        fails("vbs_line_too_long", "A\n" + std::string(4194304, 'v') + "\n" + std::string(4194305, 'v'),
              "--layout vbs", "--layout vbs", "len <= 4194304", vbs_of_line("A", std::string(4194304, 'v'), 32760), 2,
              "A\r\n" + std::string(4194304, 'v') + "\r\n"),
        // A block of 8 bytes holds a descriptor and an empty record alone.
        fails("vbs_line_at_the_smallest_block", "\nA\n", "--layout vbs --block 8", "--layout vbs", "len + 8 <= block",
              vb_block(rdw({""})), 1, "\r\n"),
        // After a spanned record, the records of the lines before the
        // failing one are whole.
        fails("vbs_failure_after_a_spanned_record", "AB\nCDEFGHIJKLMNOP\nQ\n中\n",
              "--layout vbs --block 20 --encoding IBM037", "--layout vbs --encoding IBM037", "in_code_page",
              vb_block(rdw({"\xC1\xC2"}) + segment("\xC3\xC4\xC5\xC6\xC7\xC8", 1)) +
                  vb_block(segment("\xC9\xD1\xD2\xD3\xD4\xD5\xD6\xD7", 2)) + vb_block(rdw({"\xD8"})),
              3, "AB\r\nCDEFGHIJKLMNOP\r\nQ\r\n"),
        fails("fixed_line_longer_than_its_records", "abc\nabcdefgh\nabcdefghi\n", "--layout fixed:8",
              "--layout fixed:8", "len <= record_size", "abc     abcdefgh", 2, "abc\r\nabcdefgh\r\n"),
        // U+0085 encodes into IBM037's NL, which would end the line there.
        fails("lines_line_holding_nel_under_an_ebcdic_page", "AB\nc\xC2\x85" "d\nE\n", "--layout lines --encoding IBM037",
              "--layout lines --encoding IBM037", "memchr(record, newline, len) == NULL", "\xC1\xC2\x15", 1, "AB\r\n"),
        // A CR that ends a line would go with the newline after it: x CR
        // before CR LF, and a last line of y CR.
        fails("lines_line_ending_in_a_cr", "ab\nx\r\r\ny\n", "--layout lines", "--layout lines",
              "record[len - 1] != 0x0D", "ab\n", 1, "ab\r\n"),
        fails("lines_last_line_ending_in_a_cr", "ab\ny\r", "--layout lines --encoding IBM037",
              "--layout lines --encoding IBM037", "record[len - 1] != 0x0D", "\x81\x82\x15", 1, "ab\r\n"),
        fails("lines_many_lines_before_a_nel", lines(many) + "\xC2\x85", "--layout lines --encoding IBM1047",
              "--layout lines --encoding IBM1047", "memchr(record, newline, len) == NULL",
              ibm1047_lines(many), 25000, expand(lines(many))),
        fails("lines_line_too_long", "A\n" + std::string(65536, 'l') + "\n" + std::string(4194305, 'l') + "\nB\n",
              "--layout lines", "--layout lines", "len <= 4194304", "A\n" + std::string(65536, 'l') + "\n", 2,
              "A\r\n" + std::string(65536, 'l') + "\r\n"),
        fails("be16_line_holding_a_nul", "AB\nCD\0E\nF\n"s, "", "", "memchr(line, 0, len) == NULL",
              records({"AB"}), 1, "AB\r\n"),
        fails("be16_many_records_before_a_nul", lines(many) + "x\0"s, "", "", "memchr(line, 0, len) == NULL",
              records(many), 25000, expand(lines(many))),
        fails("line_that_is_no_utf8", "AB\nx\xC3\nC\n", "--layout rdw --encoding IBM037",
              "--layout rdw --encoding IBM037", "utf8_valid", rdw({"\xC1\xC2"}), 1, "AB\r\n"),
        fails("character_the_page_lacks", "Grüße\n中\n", "--layout rdw --encoding IBM037",
              "--layout rdw --encoding IBM037", "in_code_page", rdw({"\xC7\x99\xDC\x59\x85"}), 1, "Grüße\r\n"),
        fails("euro_that_ibm037_lacks", "5\n€5\n", "--encoding IBM037 --layout fixed:2",
              "--encoding IBM037 --layout fixed:2", "in_code_page", "\xF5\x40", 1, "5\r\n"),
        // The failing line through a pipe, after a first block that is
        // whole and an open one.
        back("vb_line_too_long_from_standard_input", "AB\nCDEFGH\nI\nJK\n" + std::string(13, 'L') + "\nM\n",
             read_back("cat in.txt | r --to-records --layout vb --block 20 - o.rec", "--layout vb"), 3, done(4),
             report("len + 8 <= block"),
             {{"o.rec", vb_block(rdw({"AB", "CDEFGH"})) + vb_block(rdw({"I", "JK"}))},
              {"back.txt", "AB\r\nCDEFGH\r\nI\r\nJK\r\n"}}),
        back("le16_line_too_long_into_standard_output", "A\n\nBC\n" + std::string(32768, 'z'),
             read_back("r --to-records --layout le16 in.txt - >o.rec", "--layout le16"), 3, done(3),
             report("len <= 32767"),
             {{"o.rec", "\x01\x00" "A\x00" "\x00\x00" "\x02\x00" "BC"s}, {"back.txt", "A\r\n\r\nBC\r\n"}}),
        // The same refusals as the first way, of the text file.
        back("text_file_as_the_record_file", "AB\n", "recflat --to-records in.txt in.txt", 3, "", report("out != in"),
             {{"in.txt", "AB\n"}}),
        back("text_file_as_the_record_file_through_a_link", "AB\n",
             "ln in.txt same.rec && recflat --to-records --layout vb in.txt same.rec", 3, "", report("out != in"),
             {{"in.txt", "AB\n"}}),
        back("standard_output_onto_the_text_file", "AB\n", "recflat --to-records in.txt - >>in.txt", 3, "",
             report("in != stdout"), {{"in.txt", "AB\n"}}),
    };
}

INSTANTIATE_TEST_SUITE_P(way_back_failed_checks, end_to_end, ::testing::ValuesIn(failed_checks()),
                         [](const auto& info) { return std::string(info.param.name); });

// On a terminal the report ends with the way back's own words: the line, from
// 1, and the byte of the text file, from 0, where it went wrong.
TEST_F(recflat_runs, way_back_reports_on_a_terminal_say_why)
{
    struct {
        const char* name;
        const char* file;
        std::string text, line, check, why;
    } cases[] = {
        {"be16", "long.txt", "AB\n" + std::string(65535, 'x'), "recflat --to-records long.txt o.rec", "len <= 65534",
         "line 2 of long.txt, from byte 3, is longer than 65534 bytes, the most a be16 record holds"},
        {"be16 from standard input", "long.txt", std::string(65535, 'x'), "recflat --to-records - o.rec <long.txt",
         "len <= 65534",
         "line 1 of standard input, from byte 0, is longer than 65534 bytes, the most a be16 record holds"},
        {"le16", "long.txt", std::string(32768, 'z'), "recflat --to-records --layout le16 long.txt o.rec",
         "len <= 32767", "line 1 of long.txt, from byte 0, is longer than 32767 bytes, the most an le16 record holds"},
        {"rdw", "long.txt", "a\r\nb\r\n" + std::string(65532, 'w'), "recflat --to-records --layout rdw long.txt o.rec",
         "len <= 65531", "line 3 of long.txt, from byte 6, is longer than 65531 bytes, the most an rdw record holds"},
        {"rdw-data", "long.txt", "a\n" + std::string(65536, 'd'), "recflat --to-records --layout rdw-data long.txt o.rec",
         "len <= 65535",
         "line 2 of long.txt, from byte 2, is longer than 65535 bytes, the most a 16-bit length of the data counts"},
        {"be16-unpadded", "long.txt", std::string(65536, 'u'),
         "recflat --to-records --layout be16-unpadded long.txt o.rec", "len <= 65535",
         "line 1 of long.txt, from byte 0, is longer than 65535 bytes, the most a 16-bit length of the data counts"},
        {"vb", "long.txt", "x\n" + std::string(93, 'v'), "recflat --to-records --layout vb --block 100 long.txt o.rec",
         "len + 8 <= block",
         "line 2 of long.txt, from byte 2, is longer than 92 bytes, the most a record holds in a block of --block's "
         "size"},
        {"be32", "long.txt", "a\n" + std::string(4194305, 'b'), "recflat --to-records --layout be32 long.txt o.rec",
         "len <= 4194304",
         "line 2 of long.txt, from byte 2, is longer than 4194304 bytes, the most a line held whole takes"},
        {"vbs", "long.txt", std::string(4194305, 'b'), "recflat --to-records --layout vbs long.txt o.rec",
         "len <= 4194304",
         "line 1 of long.txt, from byte 0, is longer than 4194304 bytes, the most a line held whole takes"},
        {"fixed", "long.txt", "short\n" + std::string(81, 'f'), "recflat --to-records --layout fixed:80 long.txt o.rec",
         "len <= record_size",
         "line 2 of long.txt, from byte 6, is longer than 80 bytes, the record's size: a line is never cut"},
        {"lines", "long.txt", "a\n" + std::string(4194305, 'l'), "recflat --to-records --layout lines long.txt o.rec",
         "len <= 4194304",
         "line 2 of long.txt, from byte 2, is longer than 4194304 bytes, the most a line held whole takes"},
        {"lines ending in a CR", "cr.txt", "ab\nx\r\r\n", "recflat --to-records --layout lines cr.txt o.rec",
         "record[len - 1] != 0x0D", "line 2 of cr.txt ends in a CR at byte 4, which a lines record loses before its newline"},
        {"lines with U+0085 in IBM037", "nel.txt", "AB\ncd\xC2\x85", "recflat --to-records --layout lines --encoding IBM037 nel.txt o.rec",
         "memchr(record, newline, len) == NULL",
         "line 2 of nel.txt holds U+0085 at byte 5, the newline of IBM037: its record would end there"},
        {"be16 with a NUL", "n.txt", "abc\nde\0f"s, "recflat --to-records n.txt o.rec", "memchr(line, 0, len) == NULL",
         "line 2 of n.txt holds a NUL at byte 6, where a be16 record's line would end"},
        {"a lead byte at the line's end", "bad.txt", "AB\nx\xC3\n", "recflat --to-records --encoding IBM037 bad.txt o.rec",
         "utf8_valid", "line 2 of bad.txt holds bytes that are no UTF-8 at byte 4: C3"},
        {"a lead byte and a continuation", "bad.txt", "AB\n\xE2\x82X", "recflat --to-records --encoding IBM037 bad.txt o.rec",
         "utf8_valid", "line 2 of bad.txt holds bytes that are no UTF-8 at byte 3: E2 82"},
        {"a continuation alone", "bad.txt", "ab\ncd\nA\x80", "recflat --to-records --encoding IBM1141 bad.txt o.rec",
         "utf8_valid", "line 3 of bad.txt holds bytes that are no UTF-8 at byte 7: 80"},
        {"a character IBM037 lacks", "c.txt", "AB\nx中", "recflat --to-records --encoding IBM037 c.txt o.rec",
         "in_code_page", "line 2 of c.txt holds U+4E2D at byte 4, which IBM037 has no byte for"},
        {"the euro sign in IBM037", "c.txt", "Grüße\n5 €", "recflat --to-records --encoding IBM037 --layout vb c.txt o.rec",
         "in_code_page", "line 2 of c.txt holds U+20AC at byte 10, which IBM037 has no byte for"},
        // The refusals say which file is which on the way back.
        {"the text file as the record file", "same.rec", "AB\n", "recflat --to-records same.rec ./same.rec",
         "out != in", "./same.rec is the text file under another name"},
        {"the text file named twice", "t.txt", "AB\n", "recflat --to-records t.txt t.txt", "out != in",
         "t.txt is the text file itself"},
        {"standard output onto the text file", "t.txt", "AB\n", "recflat --to-records t.txt o.rec >>t.txt",
         "in != stdout", "standard output goes to the text file t.txt"},
        {"standard output onto standard input's text file", "t.txt", "AB\n",
         "recflat --to-records - o.rec <t.txt >>t.txt", "in != stdout",
         "standard output goes to the file standard input reads the text from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/" + c.file, c.text);
        auto [sent, r] = run_on_terminal(c.line);
        EXPECT_EQ(r.status, 3);
        expect_reason_on_terminal(sent, c.check, c.why, false);
        EXPECT_EQ(read_file(dir + "/" + c.file), c.text) << "the text file changed";
    }
}

// A write that fails says the system's reason for it, as the way there does:
// a pipe whose reader has gone, a device that is full. No cut back of a
// record file that is no regular file may take its words.
TEST_F(recflat_runs, way_back_write_failures_on_a_terminal_say_the_systems_reason)
{
    if (windows_build())
        GTEST_SKIP() << "POSIX only: /dev/full, and a pipe's reader that leaves";
    std::string text;
    for (int line = 0; line < 200000; ++line)
        text += "a line of text, number " + std::to_string(line) + "\n";
    write_file(dir + "/in.txt", text);
    for (const char* layout : {"be16", "vb", "fixed:40"}) {
        SCOPED_TRACE(layout);
        auto [pipe_sent, pipe] =
            run_on_terminal("recflat --to-records --layout "s + layout + " in.txt - | head -c 100 >/dev/null");
        expect_reason_on_terminal(pipe_sent, "result >= 0", "cannot write standard output: Broken pipe", false);
        auto [full_sent, full] = run_on_terminal("recflat --to-records --layout "s + layout + " in.txt /dev/full");
        EXPECT_EQ(full.status, 3);
        EXPECT_NE(full_sent.find("No space left on device"), std::string::npos) << full_sent;
    }
}

}  // namespace
