// What both platforms' files share: writing every byte of a buffer, the
// rules for emptying a text file and for reserving its space, and a
// terminal's line.
#include "files.h"

namespace recflat {

bool write_all(int file, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    for (std::ptrdiff_t written; size > 0; size -= written, bytes += written) {
        bool full;
        written = write_some(file, bytes, size, &full);
        if (written <= 0)
            return false;
    }
    return true;
}

bool empty_file(int file)
{
    // A file that is empty already stays untouched: on ext4, emptying a file
    // makes its close write everything out at once, which a new file is
    // spared; and Wine sets a file's end by writing a byte there first, which
    // fusefat then keeps in front of the text. A size the system doesn't tell
    // is cut all the same.
    bool regular;
    std::int64_t size;
    return regular_and_size(file, &regular, &size) && (!regular || size == 0 || cut_to_empty(file));
}

bool reserve_space(int file, std::int64_t offset, std::int64_t size)
{
    // Measured with 256 MiB of text into a new file: on ext4 a run takes a
    // tenth less time or more; on xfs it took several times as long, and
    // btrfs gained nothing. Not measured on Windows: Wine puts the file on a
    // Linux file system, which tells nothing of what NTFS would gain.
    return system_of_regular_file(file) == file_system::ext && allocate_space(file, offset, size);
}

void write_terminal_line(int stream, const path_char* text, std::size_t size)
{
    static constexpr path_char line_end[] = {'\r', '\n'};
    write_terminal(stream, text, size) && write_terminal(stream, line_end, 2);
}

}  // namespace recflat
