// The code pages recflat decodes into UTF-8: EBCDIC pages of IBM's and
// ISO-8859-1, each a table of the UTF-8 of its 256 bytes, as iconv decodes
// them, and the names iconv knows each by (tools/make-code-pages made them).
#ifndef RECFLAT_CODE_PAGES_H
#define RECFLAT_CODE_PAGES_H

#include <cstddef>

namespace recflat {

struct code_page {
    const char* name;                    // as iconv names it: IBM037, ISO-8859-1
    const unsigned char (*utf8)[4];      // for each byte: three bytes, then how many are used
    const char* const* aliases;          // its other names in glibc's gconv-modules, up to a null
    // Whether iconv leaves bytes of the page undefined (IBM424's gaps): their
    // entries use none of their bytes, and a record that holds one fails a
    // check.
    bool leaves_undefined;
    // Where two bytes decode into the same character (IBM1160's Thai tone
    // marks), the byte iconv encodes it into, for each such character.
    const char* chosen_bytes;
};

extern const code_page code_pages[];
extern const std::size_t code_page_count;

}  // namespace recflat

#endif
