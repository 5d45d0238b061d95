// The way back on disks that fill, fail at write-back or limit a file's size,
// and on pipes: a regular record file keeps its whole records, a device or a
// pipe what it was given, and "Done" comes only once the records are on the
// device.

#include <sys/stat.h>

#include <cstring>

#include "disks.h"

namespace {

// Each layout as the way back writes it and the forward direction reads it
// back, with a line that no record of it holds and the check that line fails.
struct layout_row {
    const char* name;
    std::string options;  // after --to-records
    std::string forward;  // to read the records back
    std::string refused;
    const char* check;
    std::size_t largest;  // the longest unit the lines of varied_lines make
};

constexpr std::size_t vb_block_size = 512, vbs_block_size = 100, fixed_size = 160;

const layout_row layouts[] = {
    {"be16", "", "", "NUL\0here"s, "memchr(line, 0, len) == NULL", 160},
    {"le16", "--layout le16 ", "--layout le16 ", std::string(32768, 'w'), "len <= 32767", 160},
    {"rdw", "--layout rdw ", "--layout rdw ", std::string(65532, 'w'), "len <= 65531", 164},
    {"vb", "--layout vb --block 512 ", "--layout vb ", std::string(505, 'w'), "len + 8 <= block",
     vb_block_size},
    {"fixed", "--layout fixed:160 ", "--layout fixed:160 ", std::string(161, 'w'), "len <= record_size",
     fixed_size},
    {"be32", "--layout be32 ", "--layout be32 ", std::string(4194305, 'w'), "len <= 4194304", 164},
    // Most lines longer than 92 bytes span blocks of 100, a spanned record
    // with the open block it joins one unit.
    {"vbs", "--layout vbs --block 100 ", "--layout vbs ", std::string(4194305, 'w'), "len <= 4194304", 400},
    {"lines", "--layout lines ", "--layout lines ", std::string(4194305, 'w'), "len <= 4194304", 157},
};

// Lines of 0 to 156 bytes, an empty one (be16's record of one NUL) among
// every 97: at least size bytes of text.
std::vector<std::string> varied_lines(std::size_t size)
{
    std::vector<std::string> texts;
    for (std::size_t i = 0, text = 0; text < size; ++i) {
        texts.push_back(i % 97 == 0 ? "" : std::string(i * 37 % 150, 'a' + i % 26) + std::to_string(i));
        text += texts.back().size() + 2;
    }
    return texts;
}

// The lines as a text file holds them: most end in CR LF, every third in an
// LF alone.
std::string text_of(const std::vector<std::string>& texts)
{
    std::string text;
    for (std::size_t i = 0; i < texts.size(); ++i)
        text += texts[i] + (i % 3 == 0 ? "\n" : "\r\n");
    return text;
}

// The record file's units, which a failure leaves whole: records, or vb's
// blocks, each with the count of the lines it holds.
struct unit {
    std::string bytes;
    std::size_t lines;
};

std::vector<unit> units_of(const layout_row& row, const std::vector<std::string>& texts)
{
    const std::string name = row.name;
    std::vector<unit> units;
    std::string block;
    std::size_t in_block = 0;
    std::vector<std::string> open_texts;  // vbs
    for (const std::string& text : texts) {
        if (name == "be16") {
            units.push_back({text.empty() ? "\0\1\0\0"s : record(text), 1});
        } else if (name == "le16") {
            std::string count{char(text.size() & 0xFF), char(text.size() >> 8)};
            units.push_back({count + text + (text.size() % 2 ? "\0"s : ""), 1});
        } else if (name == "rdw") {
            units.push_back({rdw({text}), 1});
        } else if (name == "fixed") {
            units.push_back({fixed({text}, fixed_size), 1});
        } else if (name == "be32") {
            units.push_back({be32({text}), 1});
        } else if (name == "vbs") {
            // The open block's texts, packed with the next as the way back
            // packs them: a block closes where that text starts another.
            std::vector<std::string> packed = open_texts;
            packed.push_back(text);
            std::string both = vbs(packed, vbs_block_size), open = vbs(open_texts, vbs_block_size);
            if (8 + text.size() > vbs_block_size) {
                bool joins = !open_texts.empty() && both.compare(0, open.size(), open) != 0;
                if (!open_texts.empty() && !joins)
                    units.push_back({open, open_texts.size()});
                units.push_back({joins ? both : vbs({text}, vbs_block_size), joins ? packed.size() : 1});
                open_texts.clear();
            } else if (!open_texts.empty() && both.size() == open.size() + 4 + text.size()) {
                open_texts = packed;
            } else {
                if (!open_texts.empty())
                    units.push_back({open, open_texts.size()});
                open_texts = {text};
            }
        } else if (name == "lines") {
            units.push_back({text + "\n", 1});
        } else {
            std::string one = rdw({text});
            if (in_block > 0 && 4 + block.size() + one.size() > vb_block_size) {
                units.push_back({vb_block(block), in_block});
                block.clear();
                in_block = 0;
            }
            block += one;
            ++in_block;
        }
    }
    if (in_block > 0)
        units.push_back({vb_block(block), in_block});
    if (!open_texts.empty())
        units.push_back({vbs(open_texts, vbs_block_size), open_texts.size()});
    return units;
}

std::string joined(const std::vector<unit>& units)
{
    std::string bytes;
    for (const unit& one : units)
        bytes += one.bytes;
    return bytes;
}

template <class base>
class way_back : public base {
protected:
    void SetUp() override
    {
        base::SetUp();
        if (this->IsSkipped())
            return;
        if (windows_build())
            GTEST_SKIP() << "these rows run against the Linux builds: a pipe's reader that leaves, "
                            "a file-size limit and a loop device are POSIX's";
    }

    // kept is the first whole units of the records (vb: whole blocks) and
    // reads back with the forward direction, status 0, as the lines they
    // hold. How many units it holds.
    std::size_t expect_whole_units(const layout_row& row, const std::vector<unit>& units,
                                   const std::vector<std::string>& texts, const std::string& kept,
                                   const std::string& where) const
    {
        std::size_t size = 0, count = 0, lines = 0;
        for (; count < units.size() && size + units[count].bytes.size() <= kept.size(); ++count) {
            size += units[count].bytes.size();
            lines += units[count].lines;
        }
        EXPECT_EQ(kept.size(), size) << where << ": bytes past the " << count << " whole units";
        EXPECT_TRUE(joined(units).compare(0, kept.size(), kept) == 0) << where << ": not the first records";
        write_file(this->dir + "/kept.rec", kept);
        auto r = this->run("recflat " + row.forward + "kept.rec back.txt");
        EXPECT_EQ(r.status, 0) << where << ": " << r.err;
        std::string back;
        for (std::size_t at = 0; at < lines; ++at)
            back += texts[at] + "\r\n";
        EXPECT_TRUE(read_file(this->dir + "/back.txt") == back) << where << ": read back, not the first "
                                                                 << lines << " lines";
        return count;
    }

    // The file takes the blocks of its size, and at most one more of the
    // file system's own: nothing of a reservation is left past its end.
    void expect_no_more_than_its_size(const std::string& path, const std::string& where) const
    {
        struct stat status;
        ASSERT_EQ(::stat(path.c_str(), &status), 0) << where;
        long long whole_blocks = (status.st_size + 4095) / 4096 * 4096;
        EXPECT_LE(status.st_blocks * 512LL, whole_blocks + 4096)
            << where << ": " << status.st_blocks * 512LL << " bytes of the disk for " << status.st_size;
    }
};

// A small ext4, a new copy of it for each run.
class way_back_on_a_small_disk : public way_back<attached_disk> {
protected:
    bool shown_to_wine() const override { return true; }

    void SetUp() override
    {
        way_back::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(quietly("truncate -s 4M " + image + " && mkfs.ext4 -q -F -b 4096 " + image));
        make_folder(dir + "/disk");
    }

    struct kept {
        int status;
        std::string err, records;
    };
    // Mounts a new copy of the disk, runs the line in the test's folder, and
    // gives what the record file disk/out.rec holds after it. (A copy of its
    // own each time: the loop device of the last may still hold its file.)
    kept on_a_new_copy(const std::string& line)
    {
        const std::string copy = dir + "/copy" + std::to_string(copies++) + ".img";
        EXPECT_TRUE(quietly("cp " + image + " " + copy + " && mount -o loop " + copy + " " + dir + "/disk"));
        kept after;
        if (line.rfind("recflat ", 0) == 0 || line.find("| recflat ") != std::string::npos) {
            result r = run(line);
            after = {r.status, r.err, ""};
        } else {
            after = {std::system(("cd " + dir + " && " + line).c_str()), "", ""};
        }
        after.records = read_file(dir + "/disk/out.rec");
        EXPECT_TRUE(quietly("umount " + dir + "/disk"));
        quietly("rm -f " + copy);
        return after;
    }

    int copies = 0;
};

// A text twice the disk's room, from a file and through a pipe: the check of
// the write that found the disk full fails, and the record file ends at its
// last whole record (vb: block), within a block or two of what dd bs=4096
// fits on the same disk.
TEST_F(way_back_on_a_small_disk, the_record_file_keeps_its_whole_records_that_fit)
{
    const std::vector<std::string> texts = varied_lines(8 << 20);
    write_file(dir + "/in.txt", text_of(texts));
    const std::size_t room = on_a_new_copy("dd if=/dev/zero of=disk/out.rec bs=4096 status=none 2>/dev/null").records.size();
    ASSERT_GT(room, 1u << 20);
    for (const layout_row& row : layouts) {
        const std::vector<unit> units = units_of(row, texts);
        for (const std::string& line : {"recflat --to-records " + row.options + "in.txt disk/out.rec",
                                        "cat in.txt | recflat --to-records " + row.options + "- disk/out.rec"}) {
            const std::string where = row.name + ": "s + line;
            kept after = on_a_new_copy(line);
            EXPECT_EQ(after.status, 3) << where;
            EXPECT_EQ(after.err, report("result >= 0")) << where;
            expect_whole_units(row, units, texts, after.records, where);
            EXPECT_GE(after.records.size() + 8192 + row.largest, room)
                << where << ": " << after.records.size() << " bytes kept, dd kept " << room;
        }
    }
}

// A block device is not cut back: it keeps every byte it took, the last
// record's first part too.
TEST_F(way_back_on_a_small_disk, a_full_block_device_keeps_what_was_written)
{
    image = dir + "/device.img";
    write_file(image, std::string(1 << 20, 'x'));
    attach_loop();
    if (IsSkipped())
        return;
    const std::vector<std::string> texts = varied_lines(3 << 20);
    write_file(dir + "/in.txt", text_of(texts));
    for (const layout_row& row : layouts) {
        result r = run("recflat --to-records " + row.options + "in.txt " + loop);
        EXPECT_EQ(r.status, 3) << row.name;
        EXPECT_EQ(r.err, report("result >= 0")) << row.name;
        EXPECT_TRUE(read_file(loop) == joined(units_of(row, texts)).substr(0, 1 << 20)) << row.name;
    }
}

class way_back_on_a_reserving_disk : public way_back<reserving_disk> {};

// The record file's space is reserved on ext4 as the text file's is on the
// forward direction, about the text's size, and what the records did not take
// is given back: after a run that ends well, whether the records are larger
// than the text or smaller, after a failed check, and after a file-size limit
// that cut the file back.
TEST_F(way_back_on_a_reserving_disk, the_record_file_takes_the_blocks_of_its_size_alone)
{
    const std::vector<std::string> texts = varied_lines(3 << 20), of_100(30000, std::string(100, 'h'));
    const std::string file = dir + "/disk/out.rec";
    for (const layout_row& row : layouts) {
        const std::vector<unit> units = units_of(row, texts);
        write_file(dir + "/in.txt", text_of(texts));
        result r = run("recflat --to-records " + row.options + "in.txt disk/out.rec");
        EXPECT_EQ(r.status, 0) << row.name << ": " << r.err;
        EXPECT_EQ(r.out, done(static_cast<long long>(texts.size()))) << row.name;
        EXPECT_TRUE(read_file(file) == joined(units)) << row.name;
        expect_no_more_than_its_size(file, row.name);

        write_file(dir + "/in.txt", text_of(texts) + row.refused + "\r\nafter\r\n");
        r = run("recflat --to-records " + row.options + "in.txt disk/out.rec");
        EXPECT_EQ(r.status, 3) << row.name;
        EXPECT_EQ(r.err, report(row.check)) << row.name;
        EXPECT_TRUE(read_file(file) == joined(units)) << row.name << ", a failed check";
        expect_no_more_than_its_size(file, row.name + ", a failed check"s);

        // The limit falls in the middle of a record.
        write_file(dir + "/in.txt", text_of(texts));
        r = run("ulimit -f 1000 && recflat --to-records " + row.options + "in.txt disk/out.rec");
        const std::string limited = row.name + ", a file-size limit"s;
        EXPECT_EQ(r.status, 3) << limited;
        EXPECT_EQ(r.err, report("result >= 0")) << limited;
        const std::string kept = read_file(file);
        expect_whole_units(row, units, texts, kept, limited);
        EXPECT_GT(kept.size() + row.largest, 1000u * 1024) << limited;
        expect_no_more_than_its_size(file, limited);
    }
    // Records smaller than the text, whose reservation they don't fill.
    write_file(dir + "/in.txt", text_of(of_100));
    result r = run("recflat --to-records --layout fixed:100 in.txt disk/out.rec");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(file) == fixed(of_100, 100));
    expect_no_more_than_its_size(file, "records smaller than the text");
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs strace to see the reservation made; the rest passed";
    r = run("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
            "strace -o trace -e trace=fallocate recflat --to-records --layout fixed:100 in.txt disk/out.rec");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir + "/trace").find("FALLOC_FL_KEEP_SIZE, 0, " +
                                             std::to_string(text_of(of_100).size()) + ") = 0"),
              std::string::npos)
        << read_file(dir + "/trace");
}

// A disk that fills while the reservation goes on ahead of the writes (64
// MiB free as the run starts): the record file ends at its last whole record
// and takes no more than its size.
TEST_F(way_back_on_a_reserving_disk, a_full_disk_leaves_whole_records_and_no_reservation)
{
    const std::vector<std::string> texts = varied_lines(72 << 20);
    write_file(dir + "/in.txt", text_of(texts));
    const std::string file = dir + "/disk/out.rec";
    // Without the blocks kept for root, which recflat (as root) would write
    // into though they are not counted as free.
    ASSERT_TRUE(quietly("{ umount " + mounted + " && tune2fs -m 0 " + image + " && mount -o loop " + image + " " +
                        mounted + "; }"));
    for (const layout_row& row : {layouts[0], layouts[3]}) {
        ASSERT_TRUE(quietly("cd " + dir + "/disk && rm -f fill out.rec && "
                            "fallocate -l $(( $(df -B1 --output=avail . | tail -n 1) - 66 * 1048576 )) fill"));
        result r = run("recflat --to-records " + row.options + "in.txt disk/out.rec");
        EXPECT_EQ(r.status, 3) << row.name;
        EXPECT_EQ(r.err, report("result >= 0")) << row.name;
        const std::string kept = read_file(file);
        expect_whole_units(row, units_of(row, texts), texts, kept, row.name);
        EXPECT_GT(kept.size(), 60u << 20) << row.name;
        expect_no_more_than_its_size(file, row.name);
    }
}

// Without root: a file-size limit cuts the record file back to its last
// whole record, whether the write that meets it comes in the middle of the
// run or at the close.
class way_back_under_a_file_size_limit : public way_back<recflat_runs> {};

TEST_F(way_back_under_a_file_size_limit, leaves_the_last_whole_record)
{
    const std::vector<std::string> long_text = varied_lines(3 << 20), short_text = varied_lines(200 << 10);
    for (const layout_row& row : layouts)
        for (const auto& [texts, limit_kib] : {std::pair{&long_text, 600}, std::pair{&short_text, 100}}) {
            write_file(dir + "/in.txt", text_of(*texts));
            const std::string line = "ulimit -f " + std::to_string(limit_kib) + " && recflat --to-records " +
                                     row.options + "in.txt out.rec";
            const std::string where = row.name + ": "s + line;
            result r = run(line);
            EXPECT_EQ(r.status, 3) << where;
            EXPECT_EQ(r.err, report("result >= 0")) << where;
            const std::string kept = read_file(dir + "/out.rec");
            expect_whole_units(row, units_of(row, *texts), *texts, kept, where);
            EXPECT_GT(kept.size() + row.largest, limit_kib * 1024u) << where;
        }
}

// A record longer than a batch, and a spanned record, go to the file whole
// or not at all: the limit meets them in a later part of their writes, and
// the file is cut back to the records before them (vbs: before the block the
// first segment joins, which here is none: the open block has no room).
TEST_F(way_back_under_a_file_size_limit, a_long_record_is_cut_back_whole)
{
    const std::string before = "a\n" + std::string(990, 'c') + "\n";
    write_file(dir + "/in.txt", before + std::string(1 << 20, 'x') + "\nafter\n");
    const std::pair<std::string, std::string> rows[] = {
        {"--layout be32", be32({"a", std::string(990, 'c')})},
        {"--layout vbs --block 1000", vbs({"a", std::string(990, 'c')}, 1000)},
    };
    for (const auto& [options, kept] : rows) {
        const std::string line = "ulimit -f 512 && recflat --to-records " + options + " in.txt out.rec";
        result r = run(line);
        EXPECT_EQ(r.status, 3) << line;
        EXPECT_EQ(r.err, report("result >= 0")) << line;
        EXPECT_TRUE(read_file(dir + "/out.rec") == kept) << line << ": not the records before the long one";
    }
}

// The same onto standard output that the shell appends to a file holding
// bytes already: those stay, and the records after them end at a whole one.
TEST_F(way_back_under_a_file_size_limit, keeps_what_an_appended_file_held)
{
    const std::vector<std::string> texts = varied_lines(3 << 20);
    write_file(dir + "/in.txt", text_of(texts));
    const std::string held(100000, 'P');
    for (const layout_row& row : layouts) {
        write_file(dir + "/out.rec", held);
        const std::string line = "ulimit -f 600 && recflat --to-records " + row.options + "in.txt - >>out.rec";
        result r = run(line);
        EXPECT_EQ(r.status, 3) << line;
        EXPECT_EQ(r.err, report("result >= 0")) << line;
        const std::string kept = read_file(dir + "/out.rec");
        ASSERT_GT(kept.size(), held.size()) << line;
        EXPECT_EQ(kept.substr(0, held.size()), held) << line;
        expect_whole_units(row, units_of(row, texts), texts, kept.substr(held.size()), row.name);
    }
}

class way_back_through_pipes : public way_back<recflat_runs> {};

// A pipe's reader that leaves early: the write check fails, and the reader
// had the first bytes of the records, as they were written.
TEST_F(way_back_through_pipes, a_reader_that_leaves_early_fails_the_write)
{
    const std::vector<std::string> texts = varied_lines(3 << 20);
    write_file(dir + "/in.txt", text_of(texts));
    for (const layout_row& row : layouts)
        for (const char* name : {"-", "/dev/stdout"}) {
            const std::string line = "recflat --to-records " + row.options + "in.txt " + name + " | head -c 1000";
            result r = run(line);
            EXPECT_EQ(r.status, 3) << line;
            EXPECT_EQ(r.err, report("result >= 0")) << line;
            EXPECT_TRUE(r.out == joined(units_of(row, texts)).substr(0, 1000)) << line;
        }
}

// A failed check with the records going through a pipe, the text from a file
// or a pipe too: the reader has the records of every line before the one that
// failed, vb's last block with its true length, whether the failure comes in
// the first batch or after several went on.
TEST_F(way_back_through_pipes, a_failed_check_leaves_the_records_before_it)
{
    for (const std::vector<std::string>& texts : {varied_lines(500), varied_lines(5 << 20)})
        for (const layout_row& row : layouts) {
            write_file(dir + "/in.txt", text_of(texts) + row.refused + "\nafter\n");
            const std::string expected = joined(units_of(row, texts));
            for (const std::string& line : {"recflat --to-records " + row.options + "in.txt - | cat >out.rec",
                                            "cat in.txt | recflat --to-records " + row.options + "- - | cat >out.rec"}) {
                const std::string where = row.name + ", "s + std::to_string(texts.size()) + " lines: " + line;
                result r = run(line);
                EXPECT_EQ(r.status, 3) << where;
                EXPECT_EQ(r.err, report(row.check)) << where;
                EXPECT_TRUE(read_file(dir + "/out.rec") == expected) << where;
            }
        }
}

class way_back_on_a_disk_failing_at_write_back : public way_back<disk_failing_at_write_back>,
                                                 public ::testing::WithParamInterface<layout_row> {};

void PrintTo(const layout_row& row, std::ostream* os)
{
    *os << row.name;
}

// Every write of the records succeeds into the cache and the device fails
// them later: "Done" would be a lie, and the close reports it. RECFLAT_SYNC=0
// leaves them in the cache, and is done. (A disk for each layout: once its
// write-back failed, the file system may refuse the next writes.)
TEST_P(way_back_on_a_disk_failing_at_write_back, the_failure_is_reported_not_done)
{
    const layout_row& row = GetParam();
    // Records of 10 to 20 MB, on a disk with room for 6.
    const std::vector<std::string> texts = varied_lines(10 << 20);
    write_file(dir + "/in.txt", text_of(texts));
    result r = run("RECFLAT_SYNC=0 recflat --to-records " + row.options + "in.txt disk/scratch.rec");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, done(static_cast<long long>(texts.size())));
    r = run("recflat --to-records " + row.options + "in.txt disk/out.rec");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, report("fclose(out) == 0"));
    // The device itself, once no mount uses it, may refuse a write once its
    // write-back failed, before the close.
    ASSERT_TRUE(quietly("umount " + mounted));
    mounted.clear();
    r = run("recflat --to-records " + row.options + "in.txt " + loop);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err == report("result >= 0") || r.err == report("fclose(out) == 0")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(layouts, way_back_on_a_disk_failing_at_write_back, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
