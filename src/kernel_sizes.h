// What the kernels and every buffer they read agree on: which scan the build
// has, how far a scan may read past a text, and the short copy's size.
#ifndef RECFLAT_KERNEL_SIZES_H
#define RECFLAT_KERNEL_SIZES_H

#include <cstddef>

namespace recflat {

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

}  // namespace recflat

#endif
