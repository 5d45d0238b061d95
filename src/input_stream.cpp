#include "input_stream.h"

#include <cstring>

bool open_input(input_stream& in, const path_char* path)
{
    in.open = open_for_reading(path, &in.file);
    in.before_waiting = nullptr;
    in.ended = false;
    in.failed = false;
    in.next = 0;
    in.end = 0;
    return in.open;
}

static bool refill(input_stream& in)
{
    if (in.ended || in.failed)
        return false;
    if (in.before_waiting && read_would_wait(in.file))
        in.before_waiting();
    std::ptrdiff_t result = read_some(in.file, in.data, sizeof in.data);
    in.ended = result == 0;
    in.failed = result < 0;
    in.next = 0;
    in.end = result > 0 ? static_cast<std::size_t>(result) : 0;
    return result > 0;
}

std::size_t read_more(input_stream& in, void* to, std::size_t size)
{
    auto* target = static_cast<unsigned char*>(to);
    std::size_t copied = 0;
    while (copied < size && (in.next < in.end || refill(in))) {
        std::size_t part = in.end - in.next;
        if (part > size - copied)
            part = size - copied;
        std::memcpy(target + copied, in.data + in.next, part);
        in.next += part;
        copied += part;
    }
    return copied;
}

bool read_failed(const input_stream& in)
{
    return in.failed;
}

int close_input(input_stream& in)
{
    in.open = false;
    return close_file(in.file) ? 0 : -1;
}
