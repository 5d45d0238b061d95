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
#include "kernel_sizes.h"

namespace recflat {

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
// The way back's copy of a line's bytes up to its first LF, or limit bytes.
std::size_t copy_to_lf_sse2(char* to, const char* text, std::size_t limit);
#endif
using short_copier = std::size_t (*)(char* to, const char* text, std::size_t size);

// The build's scans, SSE2's where it has them: of its file.
std::size_t copy_plain(char* to, const char* text, std::size_t limit);
std::size_t copy_short(char* to, const char* text, std::size_t size);

// Decodes a short line's size bytes at text into to with a page's table, size
// then the bytes written, and says whether each byte decoded into one: most
// do, and go a word or a vector at a time; each that decodes into more goes
// alone. It reads the short copy's reach past the text as the copy does, and
// to has room for most_utf8_per_byte for each byte and scan_padding more.
using short_decoder = bool (*)(char* to, const char* text, std::size_t& size, const one_byte_table& table);
bool decode_short_words(char* to, const char* text, std::size_t& size, const one_byte_table& table);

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
bool decode_short(char* to, const char* text, std::size_t& size, const one_byte_table& table);
// The way back's encoding of a line's text into a page whose ASCII is
// complete, up to its first LF, limit bytes, or a character it leaves to the
// loop (build_loop.h's piece): the bytes it took, and stored.
std::size_t encode_piece(char* to, const char* text, std::size_t limit, std::size_t& stored,
                         const page_encoding& page);
}
// The same with AVX-512's lookups, compress and expand (VBMI and VBMI2),
// where the processor has them: the short decoder goes 32 bytes at a time
// into UTF-8 of up to 64, the way back's encoder 64 at a time.
bool avx512_available();
namespace avx512_scan {
bool decode_short(char* to, const char* text, std::size_t& size, const one_byte_table& table);
std::size_t encode_piece(char* to, const char* text, std::size_t limit, std::size_t& stored,
                         const page_encoding& page);
}
#endif

// Where the build's scan needs an instruction set that the processor lacks,
// its name; otherwise null. recflat asks before anything else.
const char* scan_missing();

}  // namespace recflat

#endif
