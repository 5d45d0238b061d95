#include "text_stream.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "files.h"

bool create_text(text_stream& out, const path_char* path)
{
    out.open = create_for_writing(path, &out.file);
    out.failed = false;
    out.taken = 0;
    out.whole = 0;
    out.held = 0;
    out.blocks = 0;
    return out.open;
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

// Ends the current block; the stream writes its blocks once it holds enough.
static bool end_block(text_stream& out)
{
    out.taken = 0;
    out.whole = out.held;
    return ++out.blocks < blocks_held || write_held(out, out.whole);
}

// Copies text up to its first NUL or LF, or up to limit bytes, and returns how
// many bytes came before it. Text is read in chunks as far as room allows, and
// a chunk may be copied past what is returned, into the room data keeps for it.
static std::size_t copy_plain(char* to, const char* text, std::size_t limit, std::size_t room)
{
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i nul = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    auto copy_chunk = [&](std::size_t at) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), chunk);
        __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(chunk, nul), _mm_cmpeq_epi8(chunk, lf));
        return static_cast<unsigned>(_mm_movemask_epi8(stops));
    };
    // Two chunks at a time, as far as room allows.
    std::size_t chunks_end = room < 32 ? 0 : std::min(limit, room - 31);
    for (; i < chunks_end; i += 32)
        if (unsigned found = copy_chunk(i) | copy_chunk(i + 16) << 16)
            return std::min<std::size_t>(i + __builtin_ctz(found), limit);
    if (i >= limit)
        return limit;
#endif
    for (; i < limit && text[i] != '\0' && text[i] != '\n'; ++i)
        to[i] = text[i];
    return i;
}

int put_line(text_stream& out, const char* text, std::size_t room)
{
    for (;;) {
        std::size_t limit = std::min(text_block - out.taken, room);
        std::size_t plain = copy_plain(out.data + out.held, text, limit, room);
        std::size_t held = out.held + plain;
        std::size_t taken = out.taken + plain;
        text += plain;
        room -= plain;
        if (taken < text_block) {
            // At an LF inside the text, or at its end: either way, a newline.
            bool text_ends = room == 0 || *text == '\0';
            out.data[held] = '\r';
            out.data[held + 1] = '\n';
            out.held = held + 2;
            out.taken = taken + 1;
            if (out.taken == text_block && !end_block(out))
                return -1;
            if (text_ends)
                return 0;
            ++text;
            --room;
        } else {
            out.held = held;
            out.taken = taken;
            if (!end_block(out))
                return -1;
        }
    }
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
