#include "text_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(RECFLAT_PORTABLE_SCAN)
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
#if defined(__SSE2__) && !defined(RECFLAT_PORTABLE_SCAN)
static std::size_t copy_plain(char* to, const char* text, std::size_t limit, std::size_t room)
{
    std::size_t i = 0;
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
    for (; i < limit && text[i] != '\0' && text[i] != '\n'; ++i)
        to[i] = text[i];
    return i;
}
#else
// Eight bytes at a time, in any processor's words. Subtracting 11 from each
// byte sets its high bit only below 11 (where NUL and LF are) or above 0x8A:
// where none is set, the words hold no stop. Otherwise clearing bits 1 and 3
// turns NUL and LF, and only STX and BS besides, into zero bytes, which the
// exact test marks, the lowest of them without fail.
constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t highs = ones * 0x80;

static std::uint64_t load_word(const char* text)
{
    std::uint64_t word;
    std::memcpy(&word, text, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);  // the first byte the lowest
#endif
    return word;
}

static std::uint64_t stops_in(std::uint64_t word)  // bit 8n+7 for byte n
{
    word &= ~(ones * 0x0A);
    return (word - ones) & ~word & highs;
}

static std::size_t copy_plain(char* to, const char* text, std::size_t limit, std::size_t room)
{
    std::size_t i = 0;
    // Two words at a time, as far as room allows.
    std::size_t words_end = room < 16 ? 0 : std::min(limit, room - 15);
    for (; i < words_end; i += 16) {
        std::memcpy(to + i, text + i, 16);
        std::uint64_t first = load_word(text + i), second = load_word(text + i + 8);
        if ((((first - ones * 11) | (second - ones * 11)) & highs) == 0)
            continue;
        first = stops_in(first);
        second = stops_in(second);
        if (!(first | second))
            continue;
        std::size_t at = i + (first ? __builtin_ctzll(first) : 64 + __builtin_ctzll(second)) / 8;
        if (at >= limit)
            return limit;
        if (text[at] == '\0' || text[at] == '\n')
            return at;
        i = at + 1 - 16;  // STX or BS, which are plain: go on after it
    }
    if (i >= limit)
        return limit;
    for (; i < limit && text[i] != '\0' && text[i] != '\n'; ++i)
        to[i] = text[i];
    return i;
}
#endif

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
