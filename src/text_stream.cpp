#include "text_stream.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "files.h"

bool create_text(text_stream& out, const char* path)
{
    out.open = create_for_writing(path, &out.file);
    out.failed = false;
    out.taken = 0;
    out.whole = 0;
    out.held = 0;
    out.blocks = 0;
    return out.open;
}

// How many bytes come before the first LF. The scan may read past the end,
// into the room data keeps for it.
static std::size_t plain_bytes(const char* bytes, std::size_t size)
{
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    auto lfs_at = [&](std::size_t i) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
    };
    for (std::size_t i = 0; i < size; i += 32)
        if (unsigned lfs = lfs_at(i) | lfs_at(i + 16) << 16)
            return std::min<std::size_t>(i + __builtin_ctz(lfs), size);
    return size;
#else
    auto* lf = static_cast<const char*>(std::memchr(bytes, '\n', size));
    return lf ? lf - bytes : size;
#endif
}

// Expands up to the end of the current block; the expansion keeps no state, so
// where the blocks fall never changes the bytes in the file. Most texts are
// short lines whose one LF comes last: the text is copied as it is and the copy
// scanned, and only from the first LF on is it copied again piece by piece.
static std::size_t take(text_stream& out, const char* text, std::size_t size)
{
    if (size > text_block - out.taken)
        size = text_block - out.taken;
    char* to = out.data + out.held;
    std::memcpy(to, text, size);
    std::size_t plain = plain_bytes(to, size);
    const char* end = text + size;
    text += plain;
    to += plain;
    while (text < end) {  // at an LF
        *to++ = '\r';
        *to++ = '\n';
        if (++text == end)
            break;
        auto* lf = static_cast<const char*>(std::memchr(text, '\n', end - text));
        const char* plain_end = lf ? lf : end;
        std::memcpy(to, text, plain_end - text);
        to += plain_end - text;
        text = plain_end;
    }
    out.held = to - out.data;
    out.taken += size;
    if (out.taken == text_block) {
        out.taken = 0;
        out.whole = out.held;
        ++out.blocks;
    }
    return size;
}

static bool write_held(text_stream& out, std::size_t size)
{
    if (out.failed || !write_all(out.file, out.data, size)) {
        out.failed = true;
        return false;
    }
    std::memmove(out.data, out.data + size, out.held - size);
    out.held -= size;
    out.whole = 0;
    out.blocks = 0;
    return true;
}

int write_text(text_stream& out, const char* text, std::size_t size)
{
    while (size > 0) {
        std::size_t taken = take(out, text, size);
        text += taken;
        size -= taken;
        if (out.blocks == blocks_held && !write_held(out, out.whole))
            return -1;
    }
    return 0;
}

int pass_whole_blocks(text_stream& out)
{
    return out.blocks == 0 || write_held(out, out.whole) ? 0 : -1;
}

bool write_failed(const text_stream& out)
{
    return out.failed;
}

int close_text(text_stream& out)
{
    bool written = write_held(out, out.held);
    out.open = false;
    bool closed = close_file(out.file);
    return written && closed ? 0 : -1;
}
