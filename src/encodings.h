// The encodings of the records' text: bytes, as they are, or a code page
// decoded into UTF-8. Decoding comes after the layout finds a record (and
// be16's NUL rule has cut its text), before a fixed record's trailing spaces
// are removed and the LFs stored as CR LF.
#ifndef RECFLAT_ENCODINGS_H
#define RECFLAT_ENCODINGS_H

#include <cstddef>

#include "code_pages.h"
#include "files.h"

// The encoding a --encoding value names, in any case: bytes (no page), or a
// code page by its name (IBM037, CP037; ISO-8859-1, LATIN1). False for any
// other value.
bool encoding_named(const path_char* name, const code_page*& named);
// The values, as a message lists them.
extern const char encoding_values[];

// The most bytes that one byte decodes into.
constexpr std::size_t most_utf8_per_byte = 3;

// Decodes size bytes at text into to, which has room for most_utf8_per_byte
// for each and one byte more; returns the bytes written.
std::size_t decode(const code_page& page, const char* text, std::size_t size, char* to);

#endif
