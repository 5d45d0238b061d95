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
    out.open = open_for_writing(path, &out.file);
    out.failed = false;
    out.taken = 0;
    out.whole = 0;
    out.held = 0;
    out.blocks = 0;
    out.data = out.batch[0];
    out.filling = 0;
    out.writer_runs = false;
    out.in_flight = 0;
    out.writer_failed = false;
    return out.open;
}

constexpr std::size_t stop_writing = static_cast<std::size_t>(-1);

// The writer thread: writes each batch handed on, in turn, until it is told to
// stop. After a failed write it writes nothing more, as a stream that writes
// each block as it fills would stop at the first that fails.
static void write_batches(void* stream)
{
    auto& out = *static_cast<text_stream*>(stream);
    for (std::size_t next = 0;; next = (next + 1) % batches) {
        semaphore_wait(out.handed);
        std::size_t size = out.sizes[next];
        if (size == stop_writing)
            return;
        if (!out.writer_failed.load(std::memory_order_relaxed) &&
            !write_all(out.file, out.batch[next], size))
            out.writer_failed.store(true, std::memory_order_relaxed);
        semaphore_post(out.written);
    }
}

// A small file is written whole at its close and needs no thread; the writer
// starts with the first batch handed on before that. Where no thread can be
// had, the stream writes its batches itself.
static void start_writer(text_stream& out)
{
    if (!make_semaphore(out.handed))
        return;
    if (make_semaphore(out.written)) {
        out.writer_runs = start_thread(out.writer, write_batches, &out);
        if (out.writer_runs)
            return;
        drop_semaphore(out.written);
    }
    drop_semaphore(out.handed);
}

static void wait_for_writer(text_stream& out)
{
    for (; out.in_flight > 0; --out.in_flight)
        semaphore_wait(out.written);
}

static void stop_writer(text_stream& out)
{
    wait_for_writer(out);
    out.sizes[out.filling] = stop_writing;
    semaphore_post(out.handed);
    join_thread(out.writer);
    drop_semaphore(out.handed);
    drop_semaphore(out.written);
    out.writer_runs = false;
}

// A write that failed on the writer thread fails the stream, once it is seen.
static bool failed(text_stream& out)
{
    if (out.writer_failed.load(std::memory_order_relaxed))
        out.failed = true;
    return out.failed;
}

// Sends the first size bytes of data on to the file, and carries the rest over
// to the start of the next batch.
static bool write_held(text_stream& out, std::size_t size)
{
    if (failed(out))
        return false;
    char* sent = out.data;
    if (out.writer_runs) {
        out.sizes[out.filling] = size;
        semaphore_post(out.handed);
        out.filling = (out.filling + 1) % batches;
        out.data = out.batch[out.filling];
        // The next batch is the oldest one handed on, until it is written.
        if (++out.in_flight == batches) {
            semaphore_wait(out.written);
            --out.in_flight;
        }
    } else if (!write_all(out.file, out.data, size)) {
        out.failed = true;
        return false;
    }
    std::memmove(out.data, sent + size, out.held - size);
    out.held -= size;
    out.whole = 0;
    out.blocks = 0;
    return true;
}

static bool hand_on_whole_blocks(text_stream& out)
{
    if (!out.writer_runs)
        start_writer(out);
    return write_held(out, out.whole);
}

// Ends the current block; a full batch goes on to the file. It comes once in
// 4,096 bytes, and stays out of the line loop, whose registers it would take.
[[gnu::noinline]] static bool end_block(text_stream& out)
{
    out.taken = 0;
    out.whole = out.held;
    return ++out.blocks < batch_blocks || hand_on_whole_blocks(out);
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
        char* data = out.data;
        std::size_t held = out.held + plain;
        std::size_t taken = out.taken + plain;
        text += plain;
        room -= plain;
        if (taken < text_block) {
            // At an LF inside the text, or at its end: either way, a newline.
            bool text_ends = room == 0 || *text == '\0';
            data[held] = '\r';
            data[held + 1] = '\n';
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
    if (out.blocks == 0)
        return failed(out) ? -1 : 0;
    return hand_on_whole_blocks(out) ? 0 : -1;
}

int finish_writes(text_stream& out)
{
    wait_for_writer(out);
    return failed(out) ? -1 : 0;
}

bool write_failed(const text_stream& out)
{
    return out.failed;
}

int close_text(text_stream& out)
{
    bool written = write_held(out, out.held) && finish_writes(out) == 0;
    if (out.writer_runs)
        stop_writer(out);
    out.open = false;
    bool closed = close_file(out.file);
    return written && closed ? 0 : -1;
}
