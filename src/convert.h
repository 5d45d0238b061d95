// The conversion: every record of the record file read and written as a line
// of the text file, and the way back.
#ifndef RECFLAT_CONVERT_H
#define RECFLAT_CONVERT_H

#include <cstdint>

#include "build_room.h"
#include "code_pages.h"
#include "input_stream.h"
#include "layout.h"
#include "output_stream.h"
#include "text_lines.h"

namespace recflat {

// Converts the records from where the record file is read to the end of its
// data, line_count counting each line as it is written (the progress line
// reads it as the record file is read). The records lie in layout, and their
// text is decoded from page (none: the bytes as they are). A failed check
// ends it as everywhere.
void convert(input_stream& in, text_lines& out, std::int64_t& line_count,
             const record_layout& layout, const code_page* page);

// The way back: writes a record of layout for each line of the text file
// read, to the end of the text, its text encoded into page (none: the bytes
// as they are); line_count counts the lines. A line that no record of the
// layout can hold, or whose text is no UTF-8 or holds a character the page
// lacks, fails its check: the record file then holds the records of the
// lines before it, whole.
void convert_to_records(build_room& room, input_stream& in, output_stream& out, std::int64_t& line_count,
                        const record_layout& layout, const code_page* page);

#ifdef RECFLAT_WITH_AVX2
// The same loops built with AVX2's kernels, in a file of its own: be16's as
// bytes, the others', and the way back.
namespace avx2_scan {
void convert(input_stream& in, text_lines& out, std::int64_t& line_count);
void convert_other(input_stream& in, text_lines& out, std::int64_t& line_count,
                   const record_layout& layout, const code_page* page);
void convert_to_records(build_room& room, input_stream& in, output_stream& out, std::int64_t& line_count,
                        const record_layout& layout, const code_page* page);
}
// The loops of decoded records and the way back, built with AVX-512's
// decoder and encoder.
namespace avx512_scan {
void convert_decoded(input_stream& in, text_lines& out, std::int64_t& line_count, const record_layout& layout,
                     const code_page* page);
void convert_to_records(build_room& room, input_stream& in, output_stream& out, std::int64_t& line_count,
                        const record_layout& layout, const code_page* page);
}
#endif

}  // namespace recflat

#endif
