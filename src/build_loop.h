// The way back: the lines of a text file into records of any layout, each
// line's text encoded into a code page, or as its bytes. A line is the bytes
// up to an LF, less a CR just before it; a last line without an LF is one.
#ifndef RECFLAT_BUILD_LOOP_H
#define RECFLAT_BUILD_LOOP_H

#include <cstdint>

#include "check_words.h"
#include "code_pages.h"
#include "input_stream.h"
#include "layout.h"
#include "output_stream.h"

// Writes a record for each line of in to out, and counts them in
// line_count. A line that no record of the layout can hold, or whose text is
// no UTF-8 or holds a character the page lacks, fails its check: the file
// then holds the records of the lines before it, whole.
void convert_to_records(input_stream& in, output_stream& out, std::int64_t& line_count,
                        const record_layout& layout, const code_page* page);

// The words of the way back's checks of a line's text that no layout's file
// makes.
extern const check_words words_of_line_checks[];

#endif
