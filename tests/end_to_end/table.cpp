// The table of cases: a record file and a command line, and the status, the
// streams and the files the run is to give, against every build.

#include <sys/stat.h>

#include "runs.h"

namespace {

// One body serves each table below: it prepares the folder, runs the row's shell line and compares
// status, both streams and the named files with the row. The comparisons are EXPECTs, so a wrong
// status still lets the streams and files be reported in the same run, which usually shows the
// cause. Files that a row doesn't name go unchecked, so a row that cares about a leftover must
// list it.
TEST_P(end_to_end, run)
{
    const run_case& c = GetParam();
    // GTEST_SKIP returns from the body, so a skipped row writes no files and starts no process.
    // Which build it is follows from the command alone: windows_build() looks for ".exe" at its
    // end.
    if (c.posix_only && windows_build())
        GTEST_SKIP() << "POSIX only";
    // The mirror of the skip above. A row with both flags set would run nowhere, so at most one of
    // them may be true.
    if (c.windows_only && !windows_build())
        GTEST_SKIP() << "Windows only";
    // The record file comes before the setup because many setups rename, link or copy it. It is
    // written even when the row's input is empty, so in.rec exists as an empty file in rows that
    // never name it.
    write_file(dir + "/in.rec", c.input);
    // Rows without a setup give {}, an empty std::function, and calling that would throw
    // std::bad_function_call. A failed ASSERT inside a setup returns from the setup alone: the run
    // below still takes place, and its mismatches are reported after the setup's own failure.
    if (c.setup)
        c.setup(dir);

    // The word recflat in the line gives way to the command under test before bash sees it.
    // start() finds it at the line's beginning or after a space and replaces just the first one,
    // so each row must hold it as a word of its own, and a row that needs the program twice can't
    // write it twice.
    result r = run(c.line);
    // This is bash's status for the whole line. With pipefail set by start(), "recflat ... | cat"
    // gives recflat's 3 although cat ends with 0. A 127 can mean that the child never got as far
    // as bash.
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // Standard error is compared whole, so a row that expects "" also proves that no stray
    // message, of the program or of the shell, was written.
    EXPECT_EQ(r.err, c.err);
    // Names are relative to the test's folder and may hold folders of their own, as in
    // "sub/in.rec". An empty list checks no files, which suits rows whose text goes to a device.
    for (const auto& [name, content] : c.files) {
        // The word struct is needed here: the function stat hides the type of the same name.
        struct stat status;
        // Existence is settled before the content is read, so that a missing file and an empty one
        // stay apart. stat follows symbolic links, so a link counts as present only when its
        // target is.
        bool exists = ::stat((dir + "/" + name).c_str(), &status) == 0;
        // nullopt asks for no file at all, while "" asks for a file that exists and is empty. The
        // difference tells a run that stopped before it opened the text file from one that opened
        // it and then failed.
        if (!content)
            EXPECT_FALSE(exists) << name << " exists";
        else if (!exists)
            ADD_FAILURE() << name << " is missing";
        else
            EXPECT_EQ(read_file(dir + "/" + name), *content) << name;
    }
}

// 65534 is 0xFFFE, the longest length that the default layout takes: the row length_too_long sends
// 0xFFFF, one more, and expects the check on sizeof(input_line) to fail.
const std::string longest(65534, 'x');
// The longest odd length, 0xFFFD. Its row adds one pad byte "!", so the record fills the same
// 65534 bytes as the longest even one, and the pad must not reach the text.
const std::string longest_odd(65533, 'y');

// Rows for the default layout: a big-endian 16-bit length, the text, and a pad byte after an odd
// length. The last two rows measure what a failure leaves: 100 lines are 10,000 bytes, of which
// two blocks of 4,096 (8,192 bytes) are kept and 1,808 lost; 2,000 lines are 200,000 bytes, of
// which 48 blocks (196,608 bytes) are kept. Those counts are taken before each LF becomes CR LF.
std::vector<run_case> conversions()
{
    // The fields go by position: name, input, setup, line, status, standard output, standard
    // error, files, then the two flags. The s after a literal keeps its NUL bytes, where a plain
    // literal would end at the first one. "\x00\x02" stands apart from "AB" because a hex escape
    // takes as many hex digits as follow, and A and B are hex digits too.
    return {
        {"empty", "", {}, plain, 0, done(0), "", {{"out.txt", ""}}},
        {"zero_length_word_ends_data", "\x00\x00\x00\x02" "AB"s, {}, plain, 0, done(0), "",
         {{"out.txt", ""}}},
        {"one_record", "\x00\x02" "AB"s, {}, plain, 0, done(1), "", {{"out.txt", "AB\r\n"}}},
        {"three_records", some_records, {}, plain, 0, done(3), "",
         {{"out.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"pad_bytes_dropped", "\x00\x01" "A\x00" "\x00\x01" "B\x7E"s, {}, plain, 0, done(2), "",
         {{"out.txt", "A\r\nB\r\n"}}},
        {"stray_last_byte", "\x00\x02" "AB\x00"s, {}, plain, 0, done(1), "",
         {{"out.txt", "AB\r\n"}}},
        {"control_bytes", records({"C\nD", "X\0Y"s, "\0Q"s, "A\r", "\x1a" "Z"}), {}, plain, 0,
         done(5), "", {{"out.txt", "C\r\nD\r\nX\r\n\r\nA\r\r\n\x1a" "Z\r\n"}}},
        {"longest_record", "\xFF\xFE"s + longest, {}, plain, 0, done(1), "",
         {{"out.txt", longest + "\r\n"}}},
        {"longest_odd_record", "\xFF\xFD"s + longest_odd + "!", {}, plain, 0, done(1), "",
         {{"out.txt", longest_odd + "\r\n"}}},
        {"existing_text_file_replaced", some_records,
         [](const std::string& dir) { write_file(dir + "/out.txt", std::string(100, '-')); },
         plain, 0, done(3), "", {{"out.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"text_cut_short", "\x00\x05" "AB"s, {}, plain, 3, "",
         report("result == len"), {{"out.txt", ""}}},
        {"pad_byte_missing", "\x00\x03" "ABC"s, {}, plain, 3, "",
         report("result == len"), {{"out.txt", ""}}},
        {"length_too_long", "\xFF\xFF"s + std::string(65536, 'z'), {}, plain, 3, "",
         report("len < (int) sizeof(input_line)-1"), {{"out.txt", ""}}},
        {"failure_keeps_whole_blocks", records(lines_of_100(100)) + "\x00\x10" "cut"s, {}, plain, 3,
         "", report("result == len"),
         {{"out.txt", first_blocks(lines_of_100(100), 2)}}},
        {"failure_keeps_more_blocks_than_are_held", records(lines_of_100(2000)) + "\x00\x10" "cut"s,
         {}, plain, 3, "", report("result == len"),
         {{"out.txt", first_blocks(lines_of_100(2000), 48)}}},
    };
}

// The row's name becomes the end of the test's name, as in conversions/end_to_end.run/one_record.
// GoogleTest takes only letters, digits and underscores there and refuses a name used twice in one
// table, so a new row needs a fresh name of that form.
INSTANTIATE_TEST_SUITE_P(conversions, end_to_end, ::testing::ValuesIn(conversions()),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows for --layout and --encoding. The lambdas build the usual kinds of row, and the list spells
// out the ones that fit none of them. The lambdas capture by reference, which holds because they
// are called only while this function runs and the rows they return own copies of their strings.
std::vector<run_case> layouts()
{
    // The argument is pasted in as it is, so it may carry further options: "lines --encoding
    // IBM037" gives "recflat --layout lines --encoding IBM037 in.rec out.txt".
    auto with = [](const char* layout) { return "recflat --layout "s + layout + " in.rec out.txt"; };
    // A run that succeeds: status 0, the completion line with the count, nothing on standard
    // error. The count is given by hand beside the text, so that a wrong count can't hide behind
    // the right text. Inside this lambda lines is that number and hides the function of the same
    // name.
    auto converts = [&](const char* name, const char* layout, std::string input, long long lines,
                        std::string text) {
        // run_case keeps the name as a bare pointer, so it has to be a string literal or something
        // else that outlives the whole test run.
        return run_case{name, input, {}, with(layout), 0, done(lines), "", {{"out.txt", text}}};
    };
    // A failure before a whole block of text has been gathered: out.txt has been opened, and so
    // exists, but is empty. Rows with good records ahead of the bad one, such as
    // le16_record_cut_short, lose those lines too.
    auto fails = [&](const char* name, const char* layout, std::string input, const char* check) {
        // The check is named by its source text, character for character. report_line() looks that
        // text up in the build's table and adds a test failure when there is no such check, so
        // rewording a check in the program means rewording it in these rows.
        return run_case{name, input, {}, with(layout), 3, "", report(check), {{"out.txt", ""}}};
    };
    // A command line that is turned down before any file is touched: status 1 rather than 3, the
    // usage line on standard output, the reason on standard error, and no out.txt. The input is
    // good, so nothing but the options can be the cause.
    auto refused = [](const char* name, std::string line, std::string why) {
        return run_case{name, some_records, {}, line, 1, usage(), option_line(why), {{"out.txt", std::nullopt}}};
    };
    // A failure after 10,000 bytes of text: its first two blocks are kept.
    const std::vector<std::string> before = lines_of_100(100);
    // The input must begin with before in the layout's own form, as in rdw_data(before) + the bad
    // record. This lambda doesn't add it, because each layout encodes those lines in its own way.
    auto fails_after = [&](const char* name, const char* layout, std::string input, const char* check) {
        // The kept text ends inside a line: 8,192 bytes are 81 lines of 100 and the first 92 bytes
        // of the 82nd.
        return run_case{name, input, {}, with(layout), 3, "", report(check), {{"out.txt", first_blocks(before, 2)}}};
    };
    // The program's list of layouts, word for word, as the refusals end with it. A layout added to
    // the program changes this string and help() together.
    const std::string values =
        "be16, le16, rdw, vb, rdw-data, be16-unpadded, be32, le32, vbs, lines, fixed:N (N from 1 to 65535)";
    // 65535 is the largest number a 16-bit length can hold, and both rdw-data and be16-unpadded
    // take it, one more than the default layout does. The rows put a record "z" behind it, to show
    // that reading goes on at the right byte.
    const std::string longest_data(65535, 'g');
    // Past the first piece, bytes that would make a short record of their own.
    std::string longer_than_gathered = std::string(65536, 'h') + "\0\0\0\x01\n"s + std::string(70000, 'i');
    // Longer than a read of a megabyte, in segments of 32,752 bytes.
    std::string longer_than_a_read = std::string(600000, 'j') + "\n" + std::string(600000, 'k');
    // The same text as longer_than_a_read, cut into segments with one block around each, for the
    // vbs row that must join them into a single record again.
    std::string spanned_over_blocks;
    // The text has 1,200,001 bytes, which makes 37 segments: 36 full ones and a last one of 20,929
    // bytes. A full segment with its own descriptor and the block's, 4 bytes each, comes to
    // 32,760, the largest block that --block allows.
    for (std::size_t at = 0; at < longer_than_a_read.size(); at += 32752) {
        // The comparison is >=, so that a text whose size is an exact multiple of 32,752 would
        // still have its final segment marked as the last.
        bool first = at == 0, last = at + 32752 >= longer_than_a_read.size();
        // The codes are 1 for the first segment, 2 for the last and 3 for one between. First is
        // tested before last, so the text must stay longer than one segment: a single one would
        // get code 1 and leave the record open at the end of the file.
        spanned_over_blocks += vb_block(segment(longer_than_a_read.substr(at, 32752), first ? 1 : last ? 2 : 3));
    }
    // The list that an unknown encoding is answered with, word for word. The pages also stand in
    // help(), broken into lines differently, so a new page has to be added in both places.
    const std::string encodings =
        "bytes, IBM037, IBM273, IBM277, IBM278, IBM280, IBM284, IBM285, IBM297, IBM424, IBM500, IBM870, "
        "IBM871, IBM875, IBM1025, IBM1026, IBM1047, IBM1112, IBM1122, IBM1123, IBM1140 to IBM1149, IBM1153, "
        "IBM1154, IBM1156 to IBM1158, IBM1160, IBM1164, IBM4971 (each also as CP and its number), ISO-8859-1 "
        "(also LATIN1), and iconv's other names for these";
    // Pages that leave bytes undefined: 100 lines of digits in EBCDIC (F0 to
    // F9), then a record holding such a byte, and more records after it (the
    // digits again: enough that the quick loop meets a short one). The first
    // two blocks of the digits' text are kept.
    std::vector<std::string> digits, ebcdic_digits;
    // Each line is kept twice, as the ASCII text that the file must hold and as the EBCDIC bytes
    // that go into the records. Both vectors grow in the same order, so entry i of one is the
    // decoded form of entry i of the other.
    for (int i = 0; i < 100; ++i) {
        std::string line;
        for (int at = 0; at < 100; ++at)
            line += static_cast<char>('0' + (i + at) % 10);
        // The ASCII form has to be stored before the next loop rewrites line in place.
        digits.push_back(line);
        // The loop variable is a reference, so the line itself changes: '7' becomes 0xF7. The sum
        // works because digits are consecutive in both codes.
        for (char& digit : line)
            digit = static_cast<char>(digit - '0' + 0xF0);
        ebcdic_digits.push_back(line);
    }
    // The input has to start with ebcdic_digits in the layout's form, for the expected blocks are
    // theirs. The options are given whole, since some rows keep the default layout and name only
    // an encoding.
    auto undefined = [&](const char* name, const char* options, std::string input) {
        // With its line end each line of digits is 101 bytes, so the 100 lines make 10,100 bytes.
        // The two blocks kept hold 81 whole lines and 11 bytes of the next, and nothing from the
        // record with the undefined byte or after it may appear.
        return run_case{name, input, {}, "recflat "s + options + " in.rec out.txt", 3, "", report("byte_defined"),
                        {{"out.txt", first_blocks(digits, 2)}}};
    };
    // 0xC1 is the letter A, as the IBM037 and IBM424 rows below show. Two hundred of them put an
    // undefined byte at the start or the end of a long record, where the short rows have just a
    // byte or two around it.
    const std::string long_ebcdic(200, '\xC1');
    // le16's 0xFFFF at the first word of a block and at its last.
    std::string skip_first = "\xFF\xFF"s + std::string(510, '?') + le16({"X"});
    // The first record takes 2 + 506 bytes and the empty one 2, so the 0xFFFF fills bytes 510 and
    // 511 and the block is full. The skip then has nothing to pass over, and "Y" at byte 512 must
    // be read; a skip that went on for a whole further block would lose it. In skip_first the
    // marker and 510 question marks fill the block instead.
    std::string skip_last = le16({std::string(506, 'x'), ""}) + "\xFF\xFF"s + le16({"Y"});
    // What a length counts differs between layouts. In rdw it includes its own 4 bytes, so 4 is an
    // empty line and 3 fails "len >= 4"; in rdw-data it counts the text alone, so 0 is an empty
    // line. In vb the block's length includes its descriptor as well: a block of 10 has 6 bytes
    // left, and the 8-byte record "ABCD" fails "len <= block".
    return {
        converts("le16_records", "le16", le16({"AB", "CDE", "F"}), 3, "AB\r\nCDE\r\nF\r\n"),
        converts("le16_count_of_0_is_an_empty_line", "le16", le16({"", "A"}), 2, "\r\nA\r\n"),
        converts("le16_nul_and_lf_are_bytes_of_the_line", "le16", le16({"A\0B\nC"s}), 1, "A\0B\r\nC\r\n"s),
        converts("le16_skip_at_a_block_s_first_word", "le16", skip_first, 1, "X\r\n"),
        converts("le16_skip_at_a_block_s_last_word", "le16", skip_last, 3,
                 std::string(506, 'x') + "\r\n\r\nY\r\n"),
        converts("le16_skip_past_the_end_of_the_file", "le16", le16({"A"}) + "\xFF\xFF" "abc"s, 1, "A\r\n"),
        converts("le16_record_across_a_block", "le16", le16({std::string(700, 'q')}), 1,
                 std::string(700, 'q') + "\r\n"),
        converts("le16_longest_count", "le16", le16({std::string(32767, 'L')}), 1,
                 std::string(32767, 'L') + "\r\n"),
        converts("le16_stray_last_byte", "le16", le16({"AB"}) + "\x01", 1, "AB\r\n"),
        fails("le16_count_too_large", "le16", "\x00\x80"s + std::string(32768, 'z'), "len <= 32767"),
        fails("le16_record_cut_short", "le16", le16({"AB"}) + "\x05\x00" "AB"s, "result == len"),
        converts("rdw_records", "rdw", rdw({"AB", "CDE", ""}), 3, "AB\r\nCDE\r\n\r\n"),
        converts("rdw_nul_and_lf_are_bytes_of_the_line", "rdw", rdw({"A\0B\nC"s}), 1, "A\0B\r\nC\r\n"s),
        converts("rdw_empty_file", "rdw", "", 0, ""),
        fails("rdw_length_below_4", "rdw", "\x00\x03\x00\x00"s, "len >= 4"),
        fails("rdw_four_zero_bytes_after_the_records", "rdw", rdw({"A"}) + "\0\0\0\0"s, "len >= 4"),
        fails("rdw_segment_of_a_spanned_record", "rdw", "\x00\x06\x01\x00" "AB"s, "spare == 0"),
        fails("rdw_record_cut_short", "rdw", "\x00\x08\x00\x00" "AB"s, "result == len"),
        fails("rdw_descriptor_cut_short", "rdw", rdw({"A"}) + "\x00\x05"s, "result == len"),
        converts("vb_blocks", "vb", vb_block(rdw({"AB", "C"})) + vb_block(rdw({"DEF"})), 3, "AB\r\nC\r\nDEF\r\n"),
        converts("vb_empty_block", "vb", vb_block("") + vb_block(rdw({"A"})), 1, "A\r\n"),
        converts("vb_extended_block_descriptor", "vb", "\x80\x00\x00\x0A"s + rdw({"AB"}), 1, "AB\r\n"),
        fails("vb_record_crosses_its_block", "vb", "\x00\x0A\x00\x00"s + rdw({"ABCD"}), "len <= block"),
        fails("vb_block_below_4", "vb", "\x00\x02\x00\x00"s, "block >= 4"),
        fails("vb_block_reserved_bytes", "vb", "\x00\x08\x00\x01"s + rdw({""}), "spare == 0"),
        fails("vb_block_cut_by_the_end", "vb", "\x00\x10\x00\x00"s + rdw({"AB"}), "result == len"),
        fails("vb_bytes_after_the_last_block", "vb", vb_block(rdw({"A"})) + "\x00\x01"s, "result == len"),
        // GnuCOBOL's: a length of 0 is an empty line, the data ends with the
        // file, and every length is one.
        converts("rdw_data_records", "rdw-data", rdw_data({"AB", "", "CDE", ""}), 4, "AB\r\n\r\nCDE\r\n\r\n"),
        converts("rdw_data_nul_and_lf_are_bytes_of_the_line", "rdw-data", rdw_data({"A\0B\nC"s, "\0"s}), 2,
                 "A\0B\r\nC\r\n\0\r\n"s),
        converts("rdw_data_longest_record", "rdw-data", rdw_data({longest_data, "z"}), 2, longest_data + "\r\nz\r\n"),
        converts("rdw_data_empty_file", "rdw-data", "", 0, ""),
        fails_after("rdw_data_spare_bytes_not_zero", "rdw-data", rdw_data(before) + "\x00\x02\x00\x01" "AB"s,
                    "spare == 0"),
        fails_after("rdw_data_record_cut_short", "rdw-data", rdw_data(before) + "\x00\x05\x00\x00" "AB"s,
                    "result == len"),
        fails_after("rdw_data_one_byte_after_the_records", "rdw-data", rdw_data(before) + "\x00"s, "result == len"),
        fails_after("rdw_data_three_bytes_after_the_records", "rdw-data", rdw_data(before) + "\x00\x00\x00"s,
                    "result == len"),
        converts("be16_unpadded_records", "be16-unpadded", be16_unpadded({"AB", "", "CDE", "F", ""}), 5,
                 "AB\r\n\r\nCDE\r\nF\r\n\r\n"),
        converts("be16_unpadded_nul_and_lf_are_bytes_of_the_line", "be16-unpadded",
                 be16_unpadded({"A\0B\nC"s, "\0"s}), 2, "A\0B\r\nC\r\n\0\r\n"s),
        converts("be16_unpadded_longest_record", "be16-unpadded", be16_unpadded({longest_data, "z"}), 2,
                 longest_data + "\r\nz\r\n"),
        fails_after("be16_unpadded_record_cut_short", "be16-unpadded", be16_unpadded(before) + "\x00\x05" "AB"s,
                    "result == len"),
        fails_after("be16_unpadded_one_byte_after_the_records", "be16-unpadded", be16_unpadded(before) + "\x00"s,
                    "result == len"),
        converts("be32_records", "be32", be32({"AB", "", "CDE", "F", ""}), 5, "AB\r\n\r\nCDE\r\nF\r\n\r\n"),
        converts("le32_records", "le32", le32({"AB", "", "CDE", "F", ""}), 5, "AB\r\n\r\nCDE\r\nF\r\n\r\n"),
        converts("be32_nul_and_lf_are_bytes_of_the_line", "be32", be32({"A\0B\nC"s, "\0"s}), 2,
                 "A\0B\r\nC\r\n\0\r\n"s),
        // Longer than the gather buffer: the line comes in pieces, the LF
        // inside it one of them.
        converts("be32_record_longer_than_a_gather_buffer", "be32", be32({longer_than_gathered, "z"}), 2,
                 expand(longer_than_gathered) + "\r\nz\r\n"),
        converts("le32_record_longer_than_a_gather_buffer", "le32", le32({"y", longer_than_gathered}), 2,
                 "y\r\n" + expand(longer_than_gathered) + "\r\n"),
        fails_after("be32_length_past_2_to_the_31", "be32", be32(before) + "\x80\x00\x00\x00" "AB"s,
                    "len <= 2147483647"),
        fails_after("le32_length_past_2_to_the_31", "le32", le32(before) + "\xFF\xFF\xFF\xFF" "AB"s,
                    "len <= 2147483647"),
        fails_after("be32_record_cut_short", "be32", be32(before) + "\x00\x00\x00\x05" "AB"s, "result == len"),
        fails_after("le32_record_cut_short", "le32", le32(before) + "\x05\x00\x00\x00" "AB"s, "result == len"),
        fails_after("be32_one_byte_after_the_records", "be32", be32(before) + "\x00"s, "result == len"),
        fails_after("le32_three_bytes_after_the_records", "le32", le32(before) + "\x00\x00\x00"s, "result == len"),
        // vbs: a spanned record's segments, in blocks of their own or with
        // whole records, join into one line.
        converts("vbs_whole_records", "vbs", vb_block(rdw({"AB", "C"})) + vb_block(rdw({""})), 3, "AB\r\nC\r\n\r\n"),
        converts("vbs_spanned_record", "vbs",
                 vb_block(rdw({"AB"}) + segment("CD", 1)) + vb_block(segment("E\nF", 3)) +
                     vb_block(segment("G", 2) + rdw({"H"})),
                 3, "AB\r\nCDE\r\nFG\r\nH\r\n"),
        converts("vbs_first_and_last_in_one_block", "vbs", vb_block(segment("A", 1) + segment("", 3) + segment("B", 2)), 1,
                 "AB\r\n"),
        converts("vbs_spanned_record_longer_than_a_read", "vbs", spanned_over_blocks, 1,
                 expand(longer_than_a_read) + "\r\n"),
        fails_after("vbs_last_segment_with_no_first", "vbs", vb(before, 32760) + vb_block(segment("A", 2)),
                    "segment_in_order"),
        fails_after("vbs_middle_segment_with_no_first", "vbs",
                    vb(before, 32760) + vb_block(rdw({"x"}) + segment("A", 3)), "segment_in_order"),
        fails_after("vbs_whole_record_after_a_first_segment", "vbs",
                    vb(before, 32760) + vb_block(segment("A", 1)) + vb_block(rdw({"x"})), "segment_in_order"),
        fails_after("vbs_first_segment_after_a_first_segment", "vbs",
                    vb(before, 32760) + vb_block(segment("A", 1) + segment("B", 1) + segment("C", 2)),
                    "segment_in_order"),
        fails_after("vbs_file_ends_after_a_first_segment", "vbs", vb(before, 32760) + vb_block(segment("A", 1)),
                    "segment_in_order"),
        fails_after("vbs_segment_code_4", "vbs", vb(before, 32760) + vb_block(segment("A", 4)),
                    "code <= 3 && spare == 0"),
        fails_after("vbs_fourth_byte_not_zero", "vbs", vb(before, 32760) + vb_block("\x00\x05\x00\x01" "A"s),
                    "code <= 3 && spare == 0"),
        fails_after("vbs_segment_crosses_its_block", "vbs", vb(before, 32760) + "\x00\x0A\x00\x00"s + segment("ABCD", 1),
                    "len <= block"),
        converts("fixed_records", "fixed:4", "AB  CD  EF  ", 3, "AB\r\nCD\r\nEF\r\n"),
        converts("fixed_only_spaces_are_removed", "fixed:4", "A\t  A\0  "s, 2, "A\t\r\nA\0\r\n"s),
        converts("fixed_1", "fixed:1", "a b", 3, "a\r\n\r\nb\r\n"),
        fails("fixed_last_record_short", "fixed:4", "ABCDEF", "result == len"),
        {"fixed_keeps_every_whole_record_before_a_short_one", std::string(8000, 'w') + "abc", {},
         with("fixed:8"), 3, "", report("result == len"),
         {{"out.txt", first_blocks(std::vector<std::string>(1000, "wwwwwwww"), 2)}}},
        // lines: a newline ends each record, a CR just before it goes, and
        // every other byte is the line's.
        converts("lines_lf_and_cr_lf", "lines", "AB\nCD\r\n\nEF\r\n\r\n", 5, "AB\r\nCD\r\n\r\nEF\r\n\r\n"),
        converts("lines_lone_cr_kept", "lines", "A\rB\n\r\r\nC\r", 3, "A\rB\r\n\r\r\nC\r\r\n"),
        converts("lines_last_without_a_newline", "lines", "A\nBC", 2, "A\r\nBC\r\n"),
        converts("lines_empty_file", "lines", "", 0, ""),
        converts("lines_nul_is_a_byte_of_the_line", "lines", "\0\nA\0B\n\0"s, 3, "\0\r\nA\0B\r\n\0\r\n"s),
        // A first line of a megabyte whose CR is the last byte of the first
        // read, and its LF the first of the next; a line longer than a piece
        // whose CR ends the piece but not the line.
        converts("lines_longer_than_a_read", "lines",
                 std::string((1 << 20) - 1, 'x') + "\r\n" + std::string(65535, 'y') + "\rz\nw", 3,
                 std::string((1 << 20) - 1, 'x') + "\r\n" + std::string(65535, 'y') + "\rz\r\nw\r\n"),
        // A CR that waits for the next read, and finds the end of the data:
        // the last line's own.
        converts("lines_cr_at_the_end_of_the_first_read_and_of_the_file", "lines",
                 "A\n" + std::string((1 << 20) - 3, 'x') + "\r", 2, "A\r\n" + std::string((1 << 20) - 3, 'x') + "\r\r\n"),
        {"lines_longer_than_a_read_through_a_pipe", std::string(3 << 20, 'p') + "\r\n\n", {},
         "cat in.rec | recflat --layout lines - out.txt", 0, done(2), "",
         {{"out.txt", std::string(3 << 20, 'p') + "\r\n\r\n"}}},
        // IBM037: NL ends a line, its LF (0x25) is an LF inside one, and the
        // CR goes only before NL. A B, CR NL, NUL C, NL, D.
        converts("lines_ebcdic_nl_ends_a_line_and_0x25_is_lf", "lines --encoding IBM037",
                 "\xC1\x25\xC2\x0D\x15\x00\xC3\x15\x0D\x25\xC4"s, 3, "A\r\nB\r\n\0C\r\n\r\r\nD\r\n"s),
        converts("lines_latin1_lf_ends_a_line", "lines --encoding ISO-8859-1", "\xE9\r\n\x15\x85\n"s, 2,
                 "\xC3\xA9\r\n\x15\xC2\x85\r\n"s),
        undefined("ibm424_byte_undefined_in_a_short_record", "--encoding IBM424",
                  records(ebcdic_digits) + records({"\xC1\x70"}) + records(ebcdic_digits)),
        undefined("ibm424_byte_undefined_at_a_long_record_s_end", "--encoding cp424",
                  records(ebcdic_digits) + records({long_ebcdic + "\xFE", "\xC1"})),
        undefined("ibm424_byte_undefined_in_rdw_data", "--layout rdw-data --encoding IBM424",
                  rdw_data(ebcdic_digits) + rdw_data({"\x8C", ""}) + rdw_data(ebcdic_digits)),
        undefined("ibm424_byte_undefined_in_be16_unpadded", "--layout be16-unpadded --encoding IBM424",
                  be16_unpadded(ebcdic_digits) + be16_unpadded({long_ebcdic + "\xAA\xC1"})),
        undefined("ibm875_byte_undefined_in_a_short_rdw_record", "--layout rdw --encoding IBM875",
                  rdw(ebcdic_digits) + rdw({"\x6A", "\xC1"}) + rdw(ebcdic_digits)),
        undefined("ibm875_byte_undefined_in_a_long_le16_record", "--layout le16 --encoding IBM875",
                  le16(ebcdic_digits) + le16({"\xC1\xFD" + long_ebcdic})),
        undefined("ibm4971_byte_undefined_in_vb", "--layout vb --encoding IBM4971",
                  vb(ebcdic_digits, 32760) + vb_block(rdw({"\xC1", "\xC1\xDC"}) + rdw(ebcdic_digits))),
        undefined("ibm4971_byte_undefined_in_a_fixed_record", "--layout fixed:100 --encoding IBM4971",
                  fixed(ebcdic_digits, 100) + "\xE1" + std::string(99, '\xF0') + fixed(ebcdic_digits, 100)),
        // Both bytes of each of IBM1160's pairs decode into its tone mark.
        converts("ibm1160_pairs_decode_into_one_tone_mark_each", "rdw --encoding IBM1160",
                 rdw({"\x51\xED\xCA\xEE\xE1\xEF\xFA\xFD"}), 1,
                 "\xE0\xB9\x88\xE0\xB9\x88\xE0\xB9\x89\xE0\xB9\x89\xE0\xB9\x8A\xE0\xB9\x8A"
                 "\xE0\xB9\x8B\xE0\xB9\x8B\r\n"),
        // be16's line ends at its NUL before the page decodes it: a byte
        // after it is none of the line's.
        {"ibm424_byte_undefined_after_be16_s_nul", records({"\xC1\x00\x70", "\xC2"}), {},
         "recflat --encoding IBM424 in.rec out.txt", 0, done(2), "", {{"out.txt", "A\r\nB\r\n"}}},
        {"le16_through_the_standard_streams", le16({"AB", "C"}), {}, "cat in.rec | recflat --layout le16 - - >o.txt",
         0, "", done(2), {{"o.txt", "AB\r\nC\r\n"}}},
        {"le16_onto_the_record_file", le16({"AB"}), {}, "recflat --layout le16 in.rec ./in.rec", 3, "",
         report("out != in"), {{"in.rec", le16({"AB"})}}},
        {"layout_value_after_an_equals_sign", le16({"AB"}), {}, "recflat --layout=le16 in.rec out.txt", 0,
         done(1), "", {{"out.txt", "AB\r\n"}}},
        {"be16_by_name_keeps_the_nul_rule", records({"A\0B"s}), {},
         "recflat --encoding bytes --layout be16 in.rec out.txt", 0, done(1), "", {{"out.txt", "A\r\n"}}},
        {"a_file_named_dash_after_options", le16({"AB"}),
         [](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/-").c_str()); },
         "recflat --layout le16 -- - o.txt", 0,
         done(1), "", {{"o.txt", "AB\r\n"}}},
        refused("unknown_layout", "recflat --layout le64 in.rec out.txt", "le64 is no layout: --layout takes " + values),
        refused("fixed_of_0", "recflat --layout fixed:0 in.rec out.txt", "fixed:0 is no layout: --layout takes " + values),
        refused("fixed_too_long", "recflat --layout=fixed:65536 in.rec out.txt",
                "fixed:65536 is no layout: --layout takes " + values),
        refused("unknown_encoding", "recflat --encoding KOI8-R in.rec out.txt",
                "KOI8-R is no encoding: --encoding takes " + encodings),
        refused("ibm_page_without_its_zero", "recflat --encoding IBM37 in.rec out.txt",
                "IBM37 is no encoding: --encoding takes " + encodings),
        // iconv's EBCDIC-US is a table of its own, older than IBM037 and not
        // one of recflat's, though its name is close to IBM037's aliases.
        refused("ebcdic_us_is_not_ibm037", "recflat --encoding EBCDIC-US in.rec out.txt",
                "EBCDIC-US is no encoding: --encoding takes " + encodings),
        refused("layout_given_twice", "recflat --layout le16 --layout=rdw in.rec out.txt",
                "--layout=rdw comes after the same option: each is given at most once"),
        refused("layout_without_a_value", "recflat --layout in.rec out.txt", "--layout needs a value: " + values),
        refused("unknown_option", "recflat --lay le16 in.rec out.txt",
                "--lay is no option: the options are --layout NAME, --encoding NAME, --asa, "
                "--to-records, --block N and --"),
        // The middle of a long value gives way to a mark; the line stays whole.
        refused("a_long_value_is_cut_with_a_mark",
                "recflat --layout " + std::string(300, 'a') + std::string(300, 'b') + " in.rec out.txt",
                std::string(200, 'a') + "..." + std::string(200, 'b') + " is no layout: --layout takes " + values),
        refused("double_dash_before_an_option", "recflat -- --layout le16 in.rec out.txt",
                "-- comes last among the options, just before the two files"),
    };
}

INSTANTIATE_TEST_SUITE_P(layouts, end_to_end, ::testing::ValuesIn(layouts()),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows about the two file names: how many there are, files that can't be opened, and two names for
// one file. A wrong number of arguments gives status 1 and the usage line; a file that can't be
// used gives status 3 and the report of the check that failed.
std::vector<run_case> command_lines()
{
    // Text that no conversion here would produce, so finding it afterwards means that out.txt was
    // left alone.
    const std::string kept = "kept";
    // For rows whose record file can't be opened: the old out.txt must survive, which holds only
    // if the record file is opened before the text file is emptied. kept is captured by copy
    // because the lambda is stored in the row and called long after this function has returned.
    auto existing_text = [kept](const std::string& dir) { write_file(dir + "/out.txt", kept); };
    // The record file named a second time as the text file, by its path or through a link.
    // Comparing the names as strings would catch only the first of these rows.
    auto same_file = [](const char* name, const char* line,
                        std::function<void(const std::string&)> setup) {
        // The record file is compared byte for byte after the refusal, because opening it for
        // writing, even without a write, would already have emptied it.
        return run_case{name, some_records, setup, line, 3, "",
                        report("out != in"), {{"in.rec", some_records}}};
    };
    // /dev/full fails writes as a full disk does, and the size of the text decides where that is
    // noticed. Three short lines wait in memory until the file is closed, so "fclose(out) == 0"
    // fails; 10,000 bytes fill a block earlier, so "result >= 0" does. /proc/self/mem can be
    // opened but not read at its start, so that row has an empty out.txt and a read error.
    return {
        {"no_arguments", "", {}, "recflat", 1, usage(), "", {}},
        {"one_argument", some_records, {}, "recflat in.rec", 1, usage(), "", {}},
        {"three_arguments", some_records, {}, "recflat in.rec out.txt more", 1, usage(), "",
         {{"out.txt", std::nullopt}, {"more", std::nullopt}}},
        {"record_file_missing", "", existing_text, "recflat missing.rec out.txt", 3, "",
         report("in"), {{"out.txt", kept}}},
        {"record_file_is_a_folder", "",
         [=](const std::string& dir) { existing_text(dir); make_folder(dir + "/folder"); },
         "recflat folder out.txt", 3, "", report("in"), {{"out.txt", kept}}},
        {"text_folder_missing", some_records, {}, "recflat in.rec nowhere/out.txt", 3, "",
         report("out"), {}},
        {"text_file_is_a_folder", some_records,
         [](const std::string& dir) { make_folder(dir + "/out.txt"); }, plain, 3, "",
         report("out"), {}},
        same_file("same_path", "recflat in.rec in.rec", {}),
        same_file("same_file_through_dotdot", "recflat in.rec sub/../in.rec",
                  [](const std::string& dir) { make_folder(dir + "/sub"); }),
        same_file("same_file_hard_link", "recflat in.rec linked.rec", [](const std::string& dir) {
            // A hard link is a second name for the same file, with nothing in the name to tell.
            // The ASSERT macros can stand here because the lambda returns void.
            ASSERT_EQ(::link((dir + "/in.rec").c_str(), (dir + "/linked.rec").c_str()), 0);
        }),
        same_file("same_file_symbolic_link", "recflat in.rec link.rec", [](const std::string& dir) {
            // The target is relative, and a relative link is resolved from the folder that holds
            // it, so it finds in.rec wherever the test's folder lies.
            ASSERT_EQ(::symlink("in.rec", (dir + "/link.rec").c_str()), 0);
        }),
        // A copy of the same name in another folder is another file.
        {"a_copy_under_its_name_in_another_folder_converts", some_records,
         [](const std::string& dir) {
             // The folder has to exist before the copy: without it cp would fail, and recflat
             // would have nowhere to create sub/in.rec.
             make_folder(dir + "/sub");
             // cp -p keeps the time as well, so name, size and time all agree with the record
             // file's and only the file's identity differs. The run must overwrite the copy with
             // text, not refuse it. The quotes let the folder's path hold spaces, but not a single
             // quote.
             ASSERT_EQ(std::system(("cp -p '" + dir + "/in.rec' '" + dir + "/sub/in.rec'").c_str()), 0);
         },
         "recflat in.rec sub/in.rec", 0, done(3), "", {{"sub/in.rec", "AB\r\nCDE\r\nF\r\n"}}},
        // Where files have identities, a copy with the record file's size and
        // time is another file.
        {"a_copy_keeping_the_time_is_another_file", some_records,
         [](const std::string& dir) {
             // Here the name differs but the folder, size and time are the same. The copy is
             // replaced by the text and the completion line counts 3 lines.
             ASSERT_EQ(std::system(("cp -p '" + dir + "/in.rec' '" + dir + "/copy.txt'").c_str()), 0);
         },
         "recflat in.rec copy.txt", 0, done(3), "", {{"copy.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"paths_with_spaces", some_records,
         [](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/my records.rec").c_str()); },
         "recflat 'my records.rec' 'my text.txt'", 0, done(3), "",
         {{"my text.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"paths_in_other_scripts", some_records,
         [](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/записи.rec").c_str()); },
         "recflat 'записи.rec' '文本.txt'", 0, done(3), "", {{"文本.txt", "AB\r\nCDE\r\nF\r\n"}}},
        {"wildcards_left_as_they_are", some_records, {}, "recflat '*.rec' out.txt", 3, "",
         report("in"), {{"out.txt", std::nullopt}}},
        {"record_file_from_a_pipe", some_records, {}, "cat in.rec | recflat /dev/stdin out.txt", 0,
         done(3), "", {{"out.txt", "AB\r\nCDE\r\nF\r\n"}}, true},
        {"read_error", "", {}, "recflat /proc/self/mem out.txt", 3, "",
         report("!ferror(in)"), {{"out.txt", ""}}},
        {"disk_full_at_close", some_records, {}, "recflat in.rec /dev/full", 3, "",
         report("fclose(out) == 0"), {}},
        {"disk_full_at_first_block", records(lines_of_100(100)), {}, "recflat in.rec /dev/full", 3,
         "", report("result >= 0"), {}},
        {"standard_output_full", some_records, {}, "recflat in.rec out.txt >/dev/full", 3, "",
         report("!ferror(stdout)"),
         {{"out.txt", "AB\r\nCDE\r\nF\r\n"}}},
    };
}

// The prefix keeps the tables apart: record_file_from_a_pipe is a row here and in
// standard_streams() too, and the two still have different full names.
INSTANTIATE_TEST_SUITE_P(command_lines, end_to_end, ::testing::ValuesIn(command_lines()),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole of what --help prints, for the one row that compares it exactly. A change to the
// program's summary, down to a space, has to be made here as well.
std::string help()
{
    std::string text;
    // Each line goes through stdout_line(), which gives it the line end of the build under test,
    // so the strings carry none themselves. An empty string stands for a blank line.
    for (const char* line : {
             "Usage: recflat in.ASCII out.TXT",
             "Converts a record file (text records, each behind a 16-bit big-endian",
             "length and padded to an even size) into a text file with one CR LF line",
             "for each record, and prints how many lines it converted.",
             "",
             "  -           as either file: standard input, or standard output, whose",
             "              completion line then goes to standard error",
             "  --layout NAME",
             "              how the records lie: be16 (the default: a 16-bit big-endian",
             "              length, padded to even), le16 (a little-endian count, padded",
             "              to even; 0xFFFF skips to the next 512-byte block), rdw",
             "              (4-byte record descriptors), vb (rdw records in blocks behind",
             "              4-byte block descriptors), rdw-data (GnuCOBOL's default: a",
             "              16-bit big-endian length of the data, then two zero bytes),",
             "              be16-unpadded (a 16-bit big-endian length of the data,",
             "              unpadded: GnuCOBOL's format 3), be32 (a 32-bit big-endian",
             "              length of the data: GnuCOBOL's format 1), le32 (the same,",
             "              little-endian: GnuCOBOL's format 2), vbs (vb blocks whose",
             "              records may span them in segments), lines (records ending in",
             "              LF, or in an EBCDIC page's NL, 0x15), fixed:N (records of N",
             "              bytes, N from 1 to 65535, trailing spaces removed)",
             "  --encoding NAME",
             "              the records' text: bytes (the default, every byte as it is),",
             "              or a code page decoded into UTF-8: IBM037, IBM273, IBM277,",
             "              IBM278, IBM280, IBM284, IBM285, IBM297, IBM424, IBM500, IBM870,",
             "              IBM871, IBM875, IBM1025, IBM1026, IBM1047, IBM1112, IBM1122,",
             "              IBM1123, IBM1140 to IBM1149, IBM1153, IBM1154, IBM1156 to",
             "              IBM1158, IBM1160, IBM1164, IBM4971 (or CP and the number),",
             "              ISO-8859-1 (LATIN1); iconv's other names for these work too",
             "              (EBCDIC-CP-US, L1)",
             "  --asa       each record starts with an ASA print control, both ways",
             "  --to-records",
             "              the way back: the first file is a text file, and each of its",
             "              lines (ending in LF or CR LF) becomes a record of the layout,",
             "              its text UTF-8 encoded into the code page; fixed pads with",
             "              spaces and never cuts a line",
             "  --block N   the way back's vb or vbs: the most bytes a block holds, its",
             "              descriptor's four included, from 8 to 32760 (the default)",
             "  --guess=FILE alone: which layouts and encodings read FILE whole as text",
             "  --          last before the two files: a file named - or --help is a file",
             "  --help      this summary",
             "  --version   the version and the licence",
             "",
             "Exit status: 0 when every record is converted and the text is on its",
             "device, 1 for a usage error, 3 when a check fails (its report goes to",
             "standard error). RECFLAT_PROGRESS=0 hides the progress line, and",
             "RECFLAT_SYNC=0 leaves the text in the system's cache."})
        text += stdout_line(line);
    // The last line stays outside the loop because its words, and not only its line end, depend on
    // the build: the Windows one points to a text file, the other to the manual page.
    return text + stdout_line(windows_build() ? "More: README.txt, which comes with recflat.exe."
                                              : "More: man recflat.");
}

// recflat in a pipeline: - names standard input as the record file and
// standard output as the text file, taken as they are, whatever they are;
// -- before the two files makes - a name; --help and --version alone.
std::vector<run_case> standard_streams()
{
    // What some_records comes to as text: three records, hence done(3) in the rows that use it.
    const std::string text = "AB\r\nCDE\r\nF\r\n";
    // Makes a setup that renames in.rec, so that the record file has a name which could be taken
    // for an option or for standard input. After it there is no in.rec, and a run that took the
    // name for something else can't find the records by accident.
    auto named = [](const char* name) {
        // The inner lambda copies name, since it is called long after named() has returned. What
        // it copies is a pointer, which is why named() must be given literals.
        return [=](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/" + name).c_str()); };
    };
    // The old content tells the two redirections apart: the shell empties o.txt for ">", so only
    // the text is left, while ">>" keeps "kept\n" ahead of it.
    auto existing_text = [](const std::string& dir) { write_file(dir + "/o.txt", "kept\n"); };
    // When the text goes to standard output, the completion line moves to standard error, so these
    // rows have "" for the output and done(3) for the errors. If standard error is the record
    // file, the line is dropped and the status is still 0. "recflat -- in.rec" counts as two
    // files, the first named "--", so it fails at "in" instead of printing the usage. A lone true
    // at a row's end is posix_only.
    return {
        {"record_file_from_a_pipe", some_records, {}, "cat in.rec | recflat - o.txt", 0, done(3), "",
         {{"o.txt", text}}},
        {"record_file_from_a_file", some_records, {}, "recflat - o.txt <in.rec", 0, done(3), "",
         {{"o.txt", text}}},
        {"text_file_into_a_pipe", some_records, {}, "recflat in.rec - | cat >o.txt", 0, "", done(3),
         {{"o.txt", text}}},
        {"both_in_a_pipeline", some_records, {}, "cat in.rec | recflat - - | cat >o.txt", 0, "",
         done(3), {{"o.txt", text}}},
        {"text_file_that_standard_output_empties", some_records, existing_text,
         "recflat in.rec - >o.txt", 0, "", done(3), {{"o.txt", text}}},
        {"text_file_that_standard_output_appends_to", some_records, existing_text,
         "recflat in.rec - >>o.txt", 0, "", done(3), {{"o.txt", "kept\n" + text}}},
        {"text_file_onto_the_record_file_is_refused", some_records, {}, "recflat in.rec - >>in.rec", 3,
         "", report("in != stdout"), {{"in.rec", some_records}}},
        {"record_file_as_the_text_file_is_refused", some_records, {}, "recflat - - <in.rec >>in.rec",
         3, "", report("in != stdout"), {{"in.rec", some_records}}},
        // The completion line goes nowhere rather than into the record file.
        {"completion_line_onto_the_record_file_is_not_written", some_records, {},
         "recflat in.rec - 2>>in.rec >o.txt", 0, "", "", {{"in.rec", some_records}, {"o.txt", text}}},
        {"completion_line_from_standard_input_onto_it_is_not_written", some_records, {},
         "recflat - - <in.rec 2>>in.rec >o.txt", 0, "", "", {{"in.rec", some_records}, {"o.txt", text}}},
        {"completion_line_beside_a_text_by_name_onto_the_record_file", some_records, {},
         "recflat in.rec /dev/stdout 2>>in.rec | cat >o.txt", 0, "", "",
         {{"in.rec", some_records}, {"o.txt", text}}, true},
        {"text_file_is_the_record_file_from_standard_input", some_records, {},
         "recflat - in.rec <in.rec", 3, "", report("out != in"),
         {{"in.rec", some_records}}},
        {"standard_input_closed", some_records, {}, "recflat - o.txt <&-", 3, "",
         report("in"), {{"o.txt", std::nullopt}}, true},
        {"standard_output_closed", some_records, {}, "recflat in.rec - >&-", 3, "",
         report("out"), {}, true},
        {"a_file_named_dash_after_double_dash", some_records, named("-"), "recflat -- - o.txt", 0,
         done(3), "", {{"o.txt", text}}},
        {"a_file_named_dash_as_dot_slash", some_records, named("-"), "recflat ./- o.txt", 0, done(3),
         "", {{"o.txt", text}}},
        {"a_text_file_named_dash_after_double_dash", some_records, {}, "recflat -- in.rec -", 0,
         done(3), "", {{"-", text}}},
        {"a_file_named_like_an_option", some_records, named("-x.rec"), "recflat -x.rec o.txt", 0,
         done(3), "", {{"o.txt", text}}},
        {"help_beside_a_file_is_a_file", some_records, named("--help"), "recflat --help o.txt", 0,
         done(3), "", {{"o.txt", text}}},
        {"double_dash_and_one_file_are_two_files", some_records, {}, "recflat -- in.rec", 3, "",
         report("in"), {{"in.rec", some_records}}},
        {"double_dash_and_three_files", some_records, {}, "recflat -- in.rec o.txt more", 1, usage(),
         option_line("-- comes last among the options, just before the two files"), {{"o.txt", std::nullopt}}},
        {"help", "", {}, "recflat --help", 0, help(), "", {}},
        {"version", "", {}, "recflat --version", 0,
         stdout_line("recflat 1.0.0") +
             stdout_line("MIT License, Copyright (c) 2026 the recflat authors; no warranty."),
         "", {}},
        {"version_into_a_full_output", "", {}, "recflat --version >/dev/full", 3, "",
         report("!ferror(stdout)"), {}, true},
    };
}

// Rows whose last field is true are skipped under a Windows build, and are listed as skipped
// rather than passed.
INSTANTIATE_TEST_SUITE_P(standard_streams, end_to_end, ::testing::ValuesIn(standard_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

// Where recflat meets the operating system: standard streams that are the text
// file, closed descriptors, pipes nobody reads, a file-size limit, long names.
std::vector<run_case> surroundings()
{
    // The expected text of some_records again, as each table's function has its own.
    const std::string text = "AB\r\nCDE\r\nF\r\n";
    // One hundred good records, then one that announces 16 bytes and has 3. The failure comes
    // after 10,000 bytes of text, so the file holds two whole blocks when the report is due, and
    // rows can close or redirect standard error at that moment.
    const std::string cut = records(lines_of_100(100)) + "\x00\x10" "cut"s;
    // Four bytes without a line end, so that even a single byte added by the program or the shell
    // would show.
    const std::string kept = "kept";
    // The old o.txt that a refused run must leave as it was. In the row that redirects with ">"
    // the shell empties the file before recflat starts, so that row expects "" and not this text.
    auto existing_text = [kept](const std::string& dir) { write_file(dir + "/o.txt", kept); };
    // Standard output a pipe whose reader has gone before anything is written.
    const char* const nobody_reads = "mkfifo p && exec 4<>p 5>p 4<&- && recflat in.rec o.txt >&5";
    // Two million bytes of text even before the CRs are added, far more than a pipe holds. head
    // leaves after 10 bytes while the program still has most of it to write, so a write has to
    // fail.
    const std::string big = records(lines_of_100(20000));
    // 200 characters stay below the usual limit of 255 for one name, while two such folders take a
    // path past 400.
    const std::string part(200, 'p');
    // Leaves in.rec one folder down, while the row puts its text file two folders down. Setups
    // that need both files together move in.rec on from there.
    auto long_folders = [part](const std::string& dir) {
        make_folder(dir + "/" + part);
        // mkdir makes one level at a time, so the outer folder has to come first.
        make_folder(dir + "/" + part + "/" + part);
        std::rename((dir + "/in.rec").c_str(), (dir + "/" + part + "/in.rec").c_str());
    };
    // A producer that sends some records, then waits (10 s at the most) until
    // the text file holds their whole blocks before it sends the rest.
    const std::vector<std::string> first = lines_of_100(500), rest = lines_of_100(7);
    // 500 lines are 50,000 bytes, which is 12 whole blocks (49,152 bytes) and 848 bytes over. The
    // rest may stay in memory, so only the blocks are expected in the file while the producer
    // waits.
    const std::string first_whole = first_blocks(first, lines(first).size() / 4096);
    // Records have no header or trailer around them as a whole, so the two files sent one after
    // the other read as a single stream of 507 records. in.rec is empty in these rows and isn't
    // used.
    auto slow_parts = [=](const std::string& dir) {
        write_file(dir + "/first.rec", records(first));
        write_file(dir + "/rest.rec", records(rest));
    };
    // The loop polls the size of o.txt every 0.02 s, with 0 standing in while the file doesn't
    // exist yet, and then copies it to seen.txt before the last records go out. A program that
    // held its lines until the input ended would leave seen.txt short or missing once the 10 s had
    // passed. The string ends with the word recflat, so each row adds a space and its two files.
    const std::string slow_producer =
        "{ cat first.rec; for i in $(seq 500); do"
        " [ \"$(stat -c %s o.txt 2>/dev/null || echo 0)\" -ge " + std::to_string(first_whole.size()) +
        " ] && break; sleep 0.02; done; cp o.txt seen.txt; cat rest.rec; }"
        " | recflat";
    // Both files two folders of 200 characters deep, named in one of the
    // system's own forms of a full path; Wine shows the root as drive Z:.
    auto long_path_in_form = [=](const char* name, const std::string& prefix) {
        // The forms differ in their separator, and each prefix ends with its own, so the rest of
        // the path is built with that character too.
        char slash = prefix.back();
        // The single quotes keep bash from touching the backslashes. They close around "$d", which
        // bash has to expand, and open again, so the pieces join into one argument.
        auto path = [&](const std::string& file) {
            return "'" + prefix + "Z:'\"$d\"'" + slash + part + slash + part + slash + file + "'";
        };
        // For the backslash forms tr turns the folder's slashes round. Four backslashes here are
        // two in the shell line, and tr reads those two as one.
        std::string folder = slash == '/' ? "d=$(pwd); " : "d=$(pwd | tr / '\\\\'); ";
        // The final false, true marks the row as windows_only. The text file is looked up
        // afterwards by its ordinary path from the test's folder, which shows that the special
        // form led to the same place.
        return run_case{name, some_records,
                        [=](const std::string& dir) {
                            // This has to run first: it makes both folders and moves in.rec into
                            // the outer one, where the rename below picks it up.
                            long_folders(dir);
                            // Takes in.rec down to the inner folder, so that both files lie
                            // equally deep and both full paths are long.
                            std::rename((dir + "/" + part + "/in.rec").c_str(),
                                        (dir + "/" + part + "/" + part + "/in.rec").c_str());
                        },
                        folder + "recflat " + path("in.rec") + " " + path("o.txt"), 0, done(3), "",
                        {{part + "/" + part + "/o.txt", text}}, false, true};
    };
    // bash counts ulimit -f in units of 1,024 bytes. With 16 the 2,000 lines are cut at exactly
    // 16,384 bytes, CRs included, and a block's write fails. With 1 the 30 lines are too few to
    // fill a block, so the failure comes at the close with 1,024 bytes written. Both rows want
    // status 3 and a report, although start() sets SIGXFSZ to its default, which would end a
    // process that didn't handle the signal.
    return {
        {"slow_pipe_lines_reach_the_file_before_it_waits", "", slow_parts, slow_producer + " /dev/stdin o.txt", 0,
         done(first.size() + rest.size()), "",
         {{"seen.txt", first_whole}, {"o.txt", expand(lines(first) + lines(rest))}}, true},
        {"slow_standard_input_lines_reach_the_file_before_it_waits", "", slow_parts,
         slow_producer + " - o.txt", 0, done(first.size() + rest.size()), "",
         {{"seen.txt", first_whole}, {"o.txt", expand(lines(first) + lines(rest))}}},
        {"text_file_is_standard_output", some_records, existing_text, "recflat in.rec o.txt >o.txt",
         3, "", report("out != stdout"), {{"o.txt", ""}}},
        {"text_file_is_standard_output_appended", some_records, existing_text,
         "recflat in.rec o.txt >>o.txt", 3, "", report("out != stdout"),
         {{"o.txt", kept}}},
        {"text_file_is_dev_stdout", some_records, existing_text, "recflat in.rec /dev/stdout >>o.txt",
         3, "", report("out != stdout"), {{"o.txt", kept}}, true},
        // Nor does the text file that standard error writes to take a report.
        {"text_file_is_standard_error", some_records, existing_text, "recflat in.rec o.txt 2>>o.txt",
         3, "", "", {{"o.txt", kept}}},
        // Standard output or standard error that is the record file gets
        // nothing of recflat's: there a failed check says nothing.
        {"standard_output_is_the_record_file", some_records, {}, "recflat in.rec o.txt >>in.rec", 3,
         "", report("in != stdout"),
         {{"in.rec", some_records}, {"o.txt", std::nullopt}}},
        {"standard_error_is_the_record_file", some_records, {}, "recflat in.rec o.txt 2>>in.rec", 0,
         done(3), "", {{"in.rec", some_records}, {"o.txt", text}}},
        {"standard_error_is_the_record_file_at_a_failed_check", cut, {},
         "recflat in.rec o.txt 2>>in.rec", 3, "", "",
         {{"in.rec", cut}, {"o.txt", first_blocks(lines_of_100(100), 2)}}},
        {"standard_output_and_error_are_the_record_file", some_records, {},
         "recflat in.rec o.txt >>in.rec 2>&1", 3, "", "",
         {{"in.rec", some_records}, {"o.txt", std::nullopt}}},
        // The text alone goes down the pipe; the completion line to standard
        // error.
        {"text_file_is_standard_output_a_pipe", some_records, {},
         "recflat in.rec /dev/stdout | cat >o.txt", 0, "", done(3), {{"o.txt", text}}, true},
        {"text_file_is_standard_output_a_fifo", some_records,
         [](const std::string& dir) { ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0); },
         "cat fifo >o.txt & recflat in.rec /dev/stdout >fifo; wait", 0, "", done(3),
         {{"o.txt", text}}, true},
        {"text_file_is_standard_output_the_null_device", some_records, {},
         "recflat in.rec /dev/stdout >/dev/null", 0, "", "", {}, true},
        {"standard_streams_closed", some_records, {}, "recflat in.rec o.txt <&- >&- 2>&-", 0, "", "",
         {{"o.txt", text}}, true},
        {"standard_streams_closed_at_a_failed_check", cut, {}, "recflat in.rec o.txt >&- 2>&-", 3, "",
         "", {{"o.txt", first_blocks(lines_of_100(100), 2)}}, true},
        {"text_file_a_pipe_nobody_reads", big, {}, "recflat in.rec /dev/stdout | head -c 10", 3,
         expand(lines(lines_of_100(1))).substr(0, 10), report("result >= 0"),
         {}, true},
        {"standard_output_a_pipe_nobody_reads", some_records, {}, nobody_reads, 3, "",
         report("!ferror(stdout)"), {{"o.txt", text}}},
        {"file_size_limit", records(lines_of_100(2000)), {}, "ulimit -f 16 && recflat in.rec o.txt",
         3, "", report("result >= 0"),
         {{"o.txt", expand(lines(lines_of_100(2000))).substr(0, 16 * 1024)}}, true},
        {"file_size_limit_at_the_final_write_out", records(lines_of_100(30)), {},
         "ulimit -f 1 && recflat in.rec o.txt", 3, "", report("fclose(out) == 0"),
         {{"o.txt", expand(lines(lines_of_100(30))).substr(0, 1024)}}, true},
        {"paths_over_300_characters", some_records, long_folders,
         "recflat " + part + "/in.rec " + part + "/" + part + "/o.txt", 0, done(3), "",
         {{part + "/" + part + "/o.txt", text}}},
        {"record_file_names_a_closed_standard_input", some_records, existing_text,
         "recflat /dev/stdin o.txt <&-", 3, "", report("in"), {{"o.txt", kept}},
         true},
        {"record_file_names_closed_descriptor_0", some_records, existing_text,
         "recflat /dev/fd/0 o.txt <&-", 3, "", report("in"), {{"o.txt", kept}},
         true},
        {"text_file_names_a_closed_standard_output", some_records, {}, "recflat in.rec /dev/stdout >&-",
         3, "", report("out"), {{"in.rec", some_records}}, true},
        {"text_file_names_closed_descriptor_2", some_records, {}, "recflat in.rec /dev/fd/2 2>&-", 3,
         "", "", {{"in.rec", some_records}}, true},
        // Writing the text file can harm no record file that is a device.
        {"null_device_both_ways", "", {}, "recflat /dev/null /dev/null", 0, done(0), "", {}, true},
        {"zero_device_both_ways", "", {}, "recflat /dev/zero /dev/zero", 0, done(0), "", {}, true},
        // A terminal as both files, from script(1): it ends the input at once.
        {"terminal_both_ways", "", {},
         "t() { recflat /dev/stdin /dev/stdout; }; export -f t; SHELL=/bin/bash script -qec t /dev/null",
         0, "Done, 0 lines converted\r\n", "", {}, true},
        {"null_device_both_ways_on_windows", "", {}, "recflat NUL NUL", 0, done(0), "", {}, false,
         true},
        // The text file is opened once: a reader of a named pipe sees one writer.
        {"text_file_a_fifo_read_once", some_records,
         [](const std::string& dir) { ASSERT_EQ(::mkfifo((dir + "/p").c_str(), 0666), 0); },
         "{ cat p >got & } && recflat in.rec p && wait", 0, done(3), "", {{"got", text}}, true},
        // A write that fails while the producer has sent everything and waits
        // is reported then, not once more input comes.
        // The producer sends fewer records than one read takes, so that the
        // whole blocks go on only before recflat waits.
        {"text_file_a_pipe_nobody_reads_while_the_producer_waits", records(lines_of_100(500)), {},
         "{ cat in.rec; for i in $(seq 500); do [ -e ended ] && break; sleep 0.02; done;"
         " [ -e ended ] && echo before >producer.txt; }"
         " | { until [ -e gone ]; do sleep 0.01; done; recflat /dev/stdin /dev/stdout; s=$?;"
         " touch ended; exit $s; } | { exec <&-; touch gone; }",
         3, "", report("result >= 0"), {{"producer.txt", "before\n"}}, true},
        // The text, 150 KB, fits in the pipe, and the reader leaves while the
        // producer is idle: the wait ends then, not when the producer sends
        // more.
        {"text_file_a_pipe_whose_reader_leaves_while_the_producer_waits", records(lines_of_100(1500)), {},
         "{ cat in.rec; for i in $(seq 500); do [ -e ended ] && break; sleep 0.02; done;"
         " [ -e ended ] && echo before >producer.txt; }"
         " | { recflat /dev/stdin /dev/stdout; s=$?; touch ended; exit $s; } | head -c 10",
         3, expand(lines(lines_of_100(1))).substr(0, 10), report("result >= 0"),
         {{"producer.txt", "before\n"}}, true},
        long_path_in_form("long_path_literal", "\\\\?\\"),
        long_path_in_form("long_path_literal_with_forward_slashes", "//?/"),
        long_path_in_form("long_device_path", "\\\\.\\"),
        long_path_in_form("long_device_path_with_forward_slashes", "//./"),
        long_path_in_form("long_object_manager_path", "\\??\\"),
        {"paths_not_utf8", some_records,
         [](const std::string& dir) { std::rename((dir + "/in.rec").c_str(), (dir + "/a\xff.rec").c_str()); },
         "recflat $'a\\xff.rec' $'b\\xfe.txt'", 0, done(3), "", {{"b\xfe.txt", text}}, true},
    };
}

// Several of these rows wait for a slow partner in the pipeline, with loops that give up after
// about 10 s, so a run that fails here can take that long before it is reported.
INSTANTIATE_TEST_SUITE_P(surroundings, end_to_end, ::testing::ValuesIn(surroundings()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
