// The conversion: every record of the record file read and written as a line
// of the text file.
#ifndef RECFLAT_CONVERT_H
#define RECFLAT_CONVERT_H

#include <cstdint>

#include "code_pages.h"
#include "input_stream.h"
#include "layout.h"
#include "text_lines.h"

// Converts the records from where the record file is read to the end of its
// data, line_count counting each line as it is written (the progress line
// reads it as the record file is read). The records lie in layout, and their
// text is decoded from page (none: the bytes as they are). A failed check
// ends it as everywhere.
void convert(input_stream& in, text_lines& out, std::int64_t& line_count,
             const record_layout& layout, const code_page* page);
#ifdef RECFLAT_WITH_AVX2
// The same loops built with AVX2's short copy, in a file of its own: be16's
// as bytes, and the others'.
namespace avx2_scan {
void convert(input_stream& in, text_lines& out, std::int64_t& line_count);
void convert_other(input_stream& in, text_lines& out, std::int64_t& line_count,
                   const record_layout& layout, const code_page* page);
}
#endif

#endif
