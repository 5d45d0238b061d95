// Finding where a line's plain text ends while copying it: at its first NUL
// or LF, which the text stream treats apart. Two scans side by side: SSE2, 32
// bytes at a time or a short text in one piece, and eight-byte words, two at a
// time, for any processor; each with a copy of its own for short texts, and
// with AVX2 a wider short copy, where the processor has it.
#ifndef RECFLAT_LINE_SCAN_H
#define RECFLAT_LINE_SCAN_H

#include <cstddef>

// A branch taken rarely. GCC takes C++20's attribute in C++17 as well; clang
// warns of it there, and its builds (the fuzz target) do without.
#ifdef __clang__
#define RECFLAT_UNLIKELY
#else
#define RECFLAT_UNLIKELY [[unlikely]]
#endif

// A scan reads whole chunks, and the short copy a whole piece: up to this many
// bytes past the end of a text are read, and land in the copy past what it
// returns. Every buffer a text lies in, and every buffer a copy goes into,
// has this much padding after it, so no scan needs to know how far it may go.
constexpr std::size_t scan_padding = 128;

// Copies text up to its first NUL or LF, or up to limit bytes, and returns how
// many bytes came before it.
std::size_t copy_plain_words(char* to, const char* text, std::size_t limit);
// The short copy of each scan: see copy_short.
std::size_t copy_short_words(char* to, const char* text, std::size_t size);
#ifdef __SSE2__
std::size_t copy_plain_sse2(char* to, const char* text, std::size_t limit);
std::size_t copy_short_sse2(char* to, const char* text, std::size_t size);
#endif

// The scan of this build: SSE2 where every processor of the target has it.
inline std::size_t copy_plain(char* to, const char* text, std::size_t limit)
{
#if defined(__SSE2__) && !defined(RECFLAT_PORTABLE_SCAN)
    return copy_plain_sse2(to, text, limit);
#else
    return copy_plain_words(to, text, limit);
#endif
}

// Most lines are short: a text shorter than short_copy is copied with no test
// of its limit. With SSE2 it goes in
// one piece of that size, with no loop to leave at a place that no processor
// could foresee; in words, two at a time up to its first stop. Returns the
// offset of its first NUL or LF where one comes before size, and otherwise an
// offset at or past size (its end); up to short_copy bytes past the text's
// end are read and land in the copy.
constexpr std::size_t short_copy = 128;
// The widest reach of any scan past a text's end: the buffers' padding.
static_assert(short_copy <= scan_padding, "a short copy reads and lands a whole piece");
inline std::size_t copy_short(char* to, const char* text, std::size_t size)
{
#if defined(__SSE2__) && !defined(RECFLAT_PORTABLE_SCAN)
    return copy_short_sse2(to, text, size);
#else
    return copy_short_words(to, text, size);
#endif
}
using short_copier = std::size_t (*)(char* to, const char* text, std::size_t size);

// Most x86-64 processors of the last ten years have AVX2: there the short copy
// goes in chunks of 32, chosen as recflat runs. Not on Windows, where GCC may
// spill a 32-byte register with an aligned store to a stack aligned to 16.
#if defined(__x86_64__) && !defined(_WIN32) && !defined(RECFLAT_PORTABLE_SCAN) && \
    !defined(RECFLAT_NO_AVX2)
#define RECFLAT_AVX2
bool avx2_available();
[[gnu::target("avx2")]] std::size_t copy_short_avx2(char* to, const char* text, std::size_t size);
#endif

#endif
