// Writes the current record as one line of the text file.
#ifndef RECFLAT_LINE_WRITER_H
#define RECFLAT_LINE_WRITER_H

#include <cstdint>

#include "input_stream.h"
#include "code_pages.h"
#include "records.h"
#include "text_stream.h"

// Writes the record's text up to its first NUL, and a newline.
void write_line(text_stream& out, const record_text& record);

// Writes a record's text as its line, of any layout and encoding: up to its
// first NUL unless it keeps NULs, before decoding; decoded from page (none:
// the bytes as they are); without its trailing spaces where it trims them,
// after decoding.
void write_record_line(text_stream& out, const record_text& record, bool keeps_nuls, bool trims_spaces,
                       const code_page* page);

// Fails the check of a line's write where its result is below 0.
void check_written(int result);

// Writes the whole blocks of lines the stream holds to the file and waits until
// they are there, unless the stream is closed or a write failed before; a block
// that can't be written fails the same check as in write_line.
void write_whole_blocks(text_stream& out);

#endif
