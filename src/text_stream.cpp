#include "text_stream.h"

#include <cstring>

#include "files.h"

bool create_text(text_stream& out, const char* path)
{
    out.open = create_for_writing(path, &out.file);
    out.taken = 0;
    out.held = 0;
    return out.open;
}

// Expands up to the end of the current block; the expansion keeps no state, so
// where the blocks fall never changes the bytes in the file.
static std::size_t take(text_stream& out, const char* text, std::size_t size)
{
    if (size > text_block - out.taken)
        size = text_block - out.taken;
    const char* end = text + size;
    while (text < end) {
        auto* lf = static_cast<const char*>(std::memchr(text, '\n', end - text));
        const char* plain_end = lf ? lf : end;
        std::memcpy(out.data + out.held, text, plain_end - text);
        out.held += plain_end - text;
        text = plain_end;
        if (lf) {
            out.data[out.held++] = '\r';
            out.data[out.held++] = '\n';
            ++text;
        }
    }
    out.taken += size;
    return size;
}

static bool pass_on(text_stream& out)
{
    bool written = write_all(out.file, out.data, out.held);
    out.taken = 0;
    out.held = 0;
    return written;
}

int write_text(text_stream& out, const char* text, std::size_t size)
{
    while (size > 0) {
        std::size_t taken = take(out, text, size);
        text += taken;
        size -= taken;
        if (out.taken == text_block && !pass_on(out))
            return -1;
    }
    return 0;
}

int close_text(text_stream& out)
{
    bool written = pass_on(out);
    out.open = false;
    bool closed = close_file(out.file);
    return written && closed ? 0 : -1;
}
