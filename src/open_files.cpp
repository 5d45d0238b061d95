#include "open_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "check.h"

namespace recflat {

namespace {

enum class sameness { different, same, unknown };

// Where identities can't tell, the bytes do: all of a small file, the
// beginning and the end of a large one.
constexpr std::size_t compared_part = 64 * 1024;

bool read_exactly(int file, char* data, std::size_t size, std::int64_t at)
{
    for (std::size_t done = 0; done < size;) {
        std::ptrdiff_t got = read_at(file, data + done, size - done, at + done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

// Whether size bytes at offset at are alike in both files; a read that fails
// or ends early is doubt, and doubt is alike.
bool alike_at(int a, int b, std::int64_t at, std::size_t size)
{
    // Off the stack, which a caller's thread may have little of.
    auto* one = static_cast<char*>(std::malloc(2 * compared_part));
    if (!one)
        return true;
    char* two = one + compared_part;
    bool differ = false;
    for (std::size_t part; size > 0 && !differ; size -= part, at += part) {
        part = std::min(size, compared_part);
        differ = read_exactly(a, one, part, at) && read_exactly(b, two, part, at) &&
                 std::memcmp(one, two, part) != 0;
    }
    std::free(one);
    return !differ;
}

// Two regular files whose identities could not tell them apart: the same
// file when they hold the same bytes. Two mounts' caches may lag each other,
// so one may show fewer bytes than the other: then what both show is
// compared. An empty one has nothing to lose.
bool alike(int a, const file_facts& of_a, int b, const file_facts& of_b)
{
    std::int64_t shorter = std::min(of_a.size, of_b.size);
    if (shorter <= 0)
        return false;
    if (of_a.size != of_b.size || shorter <= static_cast<std::int64_t>(2 * compared_part))
        return alike_at(a, b, 0, static_cast<std::size_t>(std::min<std::int64_t>(shorter, 2 * compared_part)));
    return alike_at(a, b, 0, compared_part) && alike_at(a, b, shorter - compared_part, compared_part);
}

// What the identities of two regular files tell: unknown where they can't,
// and the bytes must.
sameness by_identity(const file_facts& of_a, const file_facts& of_b)
{
    if (!of_a.identified || !of_b.identified)
        return sameness::unknown;
    bool one_number = of_a.number[0] == of_b.number[0] && of_a.number[1] == of_b.number[1];
    if (one_number && of_a.device == of_b.device)
        return sameness::same;
    if (of_a.number_only || of_b.number_only)
        return one_number ? sameness::same : sameness::different;
    if (of_a.lasting && of_b.lasting) {
        // On one device the number decides. Devices of file systems of other
        // kinds or ids (btrfs subvolumes, two disks, each of whose files may
        // have the same numbers) hold different files; otherwise two devices
        // may be one file system mounted twice (one image through two loop
        // devices), where a file keeps its number.
        bool two_systems = of_a.system_kind != of_b.system_kind ||
                           (of_a.system_id != 0 && of_b.system_id != 0 && of_a.system_id != of_b.system_id);
        if (of_a.device == of_b.device || two_systems)
            return sameness::different;
        return one_number ? sameness::same : sameness::unknown;
    }
    // A pass-through mount (bindfs, an overlay) shows a file by its number,
    // size and time; FUSE and networks give numbers of their own, which alone
    // make no two files one.
    if (one_number && of_a.size == of_b.size && of_a.time == of_b.time)
        return sameness::same;
    return sameness::unknown;
}

sameness regular_files(int a, const file_facts& of_a, int b, const file_facts& of_b)
{
    sameness told = by_identity(of_a, of_b);
    if (told != sameness::unknown || !of_a.identified || !of_b.identified)
        return told;
    bool same_bytes = alike(a, of_a, b, of_b);
    // A file that changed while it was read may be one file seen through two
    // caches.
    file_facts again_a, again_b;
    if (!look_at(a, &again_a) || !look_at(b, &again_b) || again_a.size != of_a.size ||
        again_a.time != of_a.time || again_b.size != of_b.size || again_b.time != of_b.time)
        return sameness::same;
    return same_bytes ? sameness::same : sameness::different;
}

// A regular file as storage: all of it.
int storage_of(int file, const file_facts& facts, storage_range* ranges)
{
    if (facts.block)
        return storage_of_device(file, ranges);
    ranges[0] = {file, 0, 0, INT64_MAX};
    return 1;
}

bool ranges_meet(const storage_range& a, const storage_range& b)
{
    if (a.start >= b.end || b.start >= a.end)
        return false;
    if (a.file < 0 || b.file < 0)
        return a.file < 0 && b.file < 0 && a.disk == b.disk;
    file_facts of_a, of_b;
    return !look_at(a.file, &of_a) || !look_at(b.file, &of_b) ||
           regular_files(a.file, of_a, b.file, of_b) != sameness::different;
}

// Block devices, or a block device and a regular file: whether any of the
// storage under one meets any under the other.
bool storage_meets(int a, const file_facts& of_a, int b, const file_facts& of_b)
{
    storage_range under_a[most_storage_ranges], under_b[most_storage_ranges];
    int count_a = storage_of(a, of_a, under_a);
    int count_b = storage_of(b, of_b, under_b);
    bool meet = count_a < 0 || count_b < 0;
    for (int i = 0; i < count_a && !meet; ++i)
        for (int j = 0; j < count_b && !meet; ++j)
            meet = ranges_meet(under_a[i], under_b[j]);
    if (of_a.block && count_a > 0)
        close_storage(under_a, count_a);
    if (of_b.block && count_b > 0)
        close_storage(under_b, count_b);
    return meet;
}

sameness sameness_of(int a, int b)
{
    file_facts of_a, of_b;
    if (!look_at(a, &of_a) || !look_at(b, &of_b))
        return sameness::different;  // a stream closed at start
    if (of_a.block || of_b.block) {
        bool can_hold = (of_a.block || of_a.regular) && (of_b.block || of_b.regular);
        return can_hold && storage_meets(a, of_a, b, of_b) ? sameness::same : sameness::different;
    }
    if (!of_a.regular || !of_b.regular)
        return sameness::different;
    return regular_files(a, of_a, b, of_b);
}

// Whether writing to the file could empty or overwrite the file open on
// other: they are one regular file, or block devices that share storage, or a
// block device and a file that it stands for. A pipe, a terminal or the null
// device has nothing to spoil. Doubt counts as the same file.
bool same_file(int file, int other)
{
    return sameness_of(file, other) != sameness::different;
}

// The same for a standard stream that recflat writes its own lines to, where
// the system tells no identity: then only a stream of the other file's size
// is taken for it, so that an empty log beside a record file is another file.
bool same_stream_file(int stream, int other)
{
    sameness answer = sameness_of(stream, other);
    return answer == sameness::same ||
           (answer == sameness::unknown && regular_file_size(stream) == regular_file_size(other));
}

// Whether the bytes of two regular files, each seen as it is now, differ.
bool bytes_differ(int a, const file_facts& of_a, int b, const file_facts& of_b)
{
    return of_a.size != of_b.size || (of_a.size > 0 && !alike(a, of_a, b, of_b));
}

// Whether a line that recflat writes to the standard stream is sure to miss
// the file: the stream is no file on a disk (a terminal, a pipe, a character
// device), or is proven another file, by identities that last and differ, or
// by bytes that differ where both views are fresh. An empty file, or a view
// through a cache that may lag, proves nothing.
bool stream_misses(int stream, int file)
{
    file_facts of_stream, of_file;
    if (!look_at(stream, &of_stream) || !look_at(file, &of_file))
        return true;  // a stream closed at start, which takes the null device
    if (of_stream.block || of_file.block)
        return sameness_of(stream, file) == sameness::different;
    if (!of_stream.regular || !of_file.regular)
        return true;
    sameness told = by_identity(of_stream, of_file);
    if (told != sameness::unknown)
        return told == sameness::different;
    return of_stream.fresh && of_file.fresh && bytes_differ(stream, of_stream, file, of_file);
}

// Whether a mounted file system (FUSE ones too) or swap keeps anything on the
// block device: writing it would destroy their files. Where the system can't
// tell which devices are in use, or what lies under the device, it may be.
bool device_in_use(int device)
{
    std::uint64_t devices[most_devices];
    int count = devices_in_use(devices);
    if (count < 0)
        return true;
    storage_range under[most_storage_ranges];
    int mine = count > 0 ? storage_of_device(device, under) : 0;
    bool used = mine < 0;
    for (int i = 0; i < count && !used; ++i) {
        // A device in use whose storage can't be followed (a loop device
        // whose file was deleted) is known as itself.
        storage_range theirs[most_storage_ranges];
        int their_count = storage_of_device_number(devices[i], theirs);
        bool followed = their_count >= 0;
        if (!followed) {
            theirs[0] = {-1, devices[i], 0, INT64_MAX};
            their_count = 1;
        }
        for (int j = 0; j < mine && !used; ++j)
            for (int k = 0; k < their_count && !used; ++k)
                used = ranges_meet(under[j], theirs[k]);
        if (followed && their_count > 0)
            close_storage(theirs, their_count);
    }
    if (mine > 0)
        close_storage(under, mine);
    return used;
}

// Why an existing text file may hold the record file, or what others keep:
// it is the record file, or a block device that a mount or swap uses, or it
// looks empty through a cache while the record file is not, where an
// identity can't tell them apart (a view may still show a file that was just
// written another way as empty, and so as nothing to compare).
opening::refusal text_refusal(int text, int records, bool is_standard)
{
    file_facts of_text, of_records;
    if (!look_at(text, &of_text) || !look_at(records, &of_records))
        return opening::record_file;
    if (of_text.block && device_in_use(text))
        return opening::device_in_use;
    if (!is_standard && of_text.regular && of_records.regular && of_text.size == 0 && of_records.size > 0 &&
        (of_text.served || of_records.served) && by_identity(of_text, of_records) != sameness::different)
        return opening::looks_empty;
    return same_file(text, records) ? opening::record_file : opening::none;
}

}  // namespace

void open_record_file(input_stream& in, const path_char* in_path)
{
    CHECK(open_input(in, in_path), "in");
}

void open_files(input_stream& in, const path_char* in_path, output_stream& out,
                const path_char* out_path, opening& opened)
{
    open_record_file(in, in_path);
    bool standard_streams = opened.of_the_command_line;
    // What goes to standard output or standard error must not land in the
    // record file either.
    for (int stream : {1, 2})
        opened.lines_to[stream] = standard_streams && stream_misses(stream, in.file);
    CHECK(!standard_streams || !same_stream_file(1, in.file), "in != stdout");
    // The text file is opened once, and emptied only when it is known to be
    // neither the record file, which emptying would lose before it is read,
    // nor a file that standard output or standard error writes to at its own
    // offset, over the text.
    // Standard output as the text file (-) is taken as it is: a file that >
    // emptied or >> appends to is written at its own offset, never emptied.
    CHECK(create_output(out, out_path), "out");
    // A file this open made is none that was open before it.
    bool is_new = out.created;
    bool is_standard = !out_path;  // or the caller's file, taken as it is
    for (int stream : {1, 2})
        opened.lines_to[stream] = opened.lines_to[stream] && (is_new || stream_misses(stream, out.file));
    // A stream the caller's calls read or write is no file to compare.
    bool compared = !is_new && !in.calls && !out.calls;
    opened.text_refused = compared ? text_refusal(out.file, in.file, is_standard) : opening::none;
    CHECK(opened.text_refused == opening::none, "out != in");
    CHECK(!standard_streams || is_new || is_standard || !same_file(out.file, 1), "out != stdout");
    CHECK(!standard_streams || is_new || !same_file(out.file, 2), "out != stderr");
    CHECK(is_standard || empty_file(out.file), "ftruncate(out, 0) == 0");
    // A long text's space is reserved at once where the file system gains:
    // about the record file's size.
    if (!is_standard && in.size > static_cast<std::int64_t>(read_size))
        reserve_output_space(out, in.size);
    // A text that goes to standard output leaves it to the text alone.
    opened.done_stream = is_standard || same_pipe(out.file, 1) ? 2 : 1;
    CHECK(!standard_streams || fill_standard_streams(), "fill_standard_streams()");
}

}  // namespace recflat
