// What both platforms' files share: the rule for writing onto a full disk.
#include "files.h"

#include <atomic>

// Set at the first write that a disk refuses as full, for every file: after
// it, writes go a block at a time.
static std::atomic<bool> disk_full{false};

bool write_all(int file, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*>(data);
    for (std::ptrdiff_t written; size > 0; size -= written, bytes += written) {
        bool full = disk_full.load(std::memory_order_relaxed), refused_as_full;
        written = write_some(file, bytes, full && size > full_disk_write ? full_disk_write : size,
                             &refused_as_full);
        if (written < 0 && refused_as_full && !full) {
            disk_full.store(true, std::memory_order_relaxed);
            written = 0;
        } else if (written <= 0) {
            return false;
        }
    }
    return true;
}
