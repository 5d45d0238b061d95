// What both platforms' files share: writing every byte of a buffer.
#include "files.h"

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
