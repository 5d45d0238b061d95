// The kernels of the conversion's hot loop, one file for each instruction
// set: the scan that finds where a line's plain text ends while copying it
// (at its first NUL or LF, which the text lines treat apart), and the decoder
// of a short line's code page. kernels_portable.cpp is any processor's,
// eight-byte words at a time; kernels_sse2.cpp and kernels_avx2.cpp run the
// loops of kernel_loops.h over their vectors. RECFLAT_SCAN, when recflat is
// configured, says which of them a build has; where it has AVX2, the
// processor's is chosen once as recflat starts (convert.cpp).
#ifndef RECFLAT_KERNELS_H
#define RECFLAT_KERNELS_H

#include <cstddef>

#include "encodings.h"

// A branch taken rarely. GCC takes C++20's attribute in C++17 as well; clang
// warns of it there, and its builds (the fuzz target) do without.
#ifdef __clang__
#define RECFLAT_UNLIKELY
#else
#define RECFLAT_UNLIKELY [[unlikely]]
#endif

// The scan for long lines and the short copy: SSE2 where every processor of
// the target has it, unless the build asked for the portable scan.
#if defined(__SSE2__) && !defined(RECFLAT_SCAN_PORTABLE)
#define RECFLAT_SSE2_SCAN
#endif

// A scan reads whole chunks, and the short copy a whole piece: up to this many
// bytes past the end of a text are read, and land in the copy past what it
// returns. Every buffer a text lies in, and every buffer a copy goes into,
// has this much padding after it, so no scan needs to know how far it may go.
constexpr std::size_t scan_padding = 128;

// Most lines are short: a text shorter than short_copy is copied with no test
// of its limit. With vectors it goes in one piece of that size, with no loop
// to leave at a place that no processor could foresee; in words, two at a
// time up to its first stop.
constexpr std::size_t short_copy = 128;
// The widest reach of any scan past a text's end: the buffers' padding.
static_assert(short_copy <= scan_padding, "a short copy reads and lands a whole piece");

// Copies text up to its first NUL or LF, or up to limit bytes, and returns how
// many bytes came before it.
std::size_t copy_plain_words(char* to, const char* text, std::size_t limit);
// The short copy: returns the offset of its first NUL or LF where one comes
// before size, and otherwise an offset at or past size (its end); up to
// short_copy bytes past the text's end are read and land in the copy.
std::size_t copy_short_words(char* to, const char* text, std::size_t size);
#ifdef RECFLAT_SSE2_SCAN
std::size_t copy_plain_sse2(char* to, const char* text, std::size_t limit);
std::size_t copy_short_sse2(char* to, const char* text, std::size_t size);
#endif
using short_copier = std::size_t (*)(char* to, const char* text, std::size_t size);

// The build's scans.
inline std::size_t copy_plain(char* to, const char* text, std::size_t limit)
{
#ifdef RECFLAT_SSE2_SCAN
    return copy_plain_sse2(to, text, limit);
#else
    return copy_plain_words(to, text, limit);
#endif
}
inline std::size_t copy_short(char* to, const char* text, std::size_t size)
{
#ifdef RECFLAT_SSE2_SCAN
    return copy_short_sse2(to, text, size);
#else
    return copy_short_words(to, text, size);
#endif
}

// Decodes a short line's size bytes at text into to with a page's table, and
// returns the bytes written: most bytes decode into one, which go a word or a
// vector at a time; each that decodes into more goes alone. It reads the short
// copy's reach past the text as the copy does, and to has room for
// most_utf8_per_byte for each byte and a vector more.
using short_decoder = std::size_t (*)(char* to, const char* text, std::size_t size,
                                      const one_byte_table& table);
std::size_t decode_short_words(char* to, const char* text, std::size_t size, const one_byte_table& table);

// Most x86-64 processors of the last ten years have AVX2: there the short copy
// goes in chunks of 32, and the decoder gathers. Not on Windows, where GCC may
// spill a 32-byte register with an aligned store to a stack aligned to 16.
// RECFLAT_WITH_AVX2 marks a build with the AVX2 file; RECFLAT_AVX2_REQUIRED
// one that uses it on every processor, and so runs only where it is there.
#ifdef RECFLAT_WITH_AVX2
// Whether the processor has AVX2, as the process found it at its start.
bool avx2_available();
// The AVX2 file's kernels (and its loops, convert.h).
namespace avx2_scan {
std::size_t copy_short(char* to, const char* text, std::size_t size);
std::size_t decode_short(char* to, const char* text, std::size_t size, const one_byte_table& table);
}
#endif

// Where the build's scan needs an instruction set that the processor lacks,
// its name; otherwise null. recflat asks before anything else.
const char* scan_missing();

#endif
