// Reads the record file: each record is a 16-bit big-endian text length, the
// text, and a pad byte after a text of odd length.
#ifndef RECFLAT_RECORD_READER_H
#define RECFLAT_RECORD_READER_H

#include "input_stream.h"

// The current record: up to 65,534 text bytes, and the NUL after them.
extern char input_line[65536];

// Reads the next record into input_line, its text ended by a NUL. Returns false
// at the end of the data: the end of the file, or a length word of 0. A read
// that would wait for a slow producer first calls in.before_waiting, which may
// fail the check of a write.
bool read_record(input_stream& in);

#endif
