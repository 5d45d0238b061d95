// ASA print control (--asa, the records of RECFM=FBA and VBA print files):
// each record's text starts with a byte that says how far the printer moves
// before it prints the rest. A text file has no overprinting and no channels,
// so the way there keeps what a reader sees: empty lines for the spacing, a
// form feed for any skip to a channel, and an overprinted line as a line of
// its own; the way back folds them into controls again.
#ifndef RECFLAT_PRINT_CONTROL_H
#define RECFLAT_PRINT_CONTROL_H

#include <cstddef>
#include <cstdint>

#include "check_words.h"
#include "code_pages.h"
#include "encodings.h"
#include "records.h"
#include "text_lines.h"

namespace recflat {

// The words of the way there's two checks of a record's control.
extern const check_words print_control_words[];

// Writes the lines of a record whose text starts with a print control, as
// write_record_line writes the rest of its text, and returns how many: the
// empty lines its control asks for before the line, and the line, behind a
// form feed where the control skips to a channel. An empty record, or one
// whose first character is no control, fails a check naming record_at, the
// offset of its header.
std::int64_t write_controlled_line(text_lines& out, const record_text& record, bool keeps_nuls, bool trims_spaces,
                                   const code_page* page, std::int64_t record_at);

// The way back's controls in the records' encoding: a line as it is, after
// one empty line, after two, and at a new page (a form feed before it).
struct print_control_bytes {
    unsigned char line, after_one, after_two, new_page;
};
print_control_bytes print_control_bytes_of(const page_encoding* page);

}  // namespace recflat

#endif
