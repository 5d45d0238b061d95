// The words a report says of a failed check on a terminal, one row for each
// check: the program's own checks in report.cpp, each layout's in its file.
#ifndef RECFLAT_CHECK_WORDS_H
#define RECFLAT_CHECK_WORDS_H

namespace recflat {

// Which file a check is about, and what its words need beyond the table.
enum class about { nothing, record_file, text_file };
enum class cause { none, system, reading, writing };
enum class wording {
    plain,
    stream_onto_the_record_file,  // standard input needs words of its own
    record_file_again,            // the same name, or another
    longest_record,               // the fault's offset
    cut_record,                   // the fault's numbers, unless the read failed
    completion_line,              // the stream it went to
    // The fault's numbers, in the words after the name: {at} is the offset
    // of what the fault names ({what}), {found} the value found there
    // ({byte}: as a byte, in hex), {asked} and {left} its bytes.
    fault,
    // The way back's line fault, in the words before the name and after it:
    // {line} is the line's number, {at} the offset of what is wrong,
    // {longest} the longest text the check allows (less --asa's print
    // control), {bytes} the bytes that are no UTF-8, {character} the
    // character the page ({page}) lacks.
    line_fault,
    // A byte the page leaves undefined, in the words before the name and
    // after it: {record} is the record's number, {from} its first byte's
    // offset, {at} the byte's, {value} its value in hex, {page} the page.
    undefined_byte,
};

// The words of each check, a row each: what comes before the file's name,
// the file, what comes after, and the error that follows. A table ends at a
// row without a check.
struct check_words {
    const char* check;
    const char* before;
    about file;
    const char* after;
    cause error;
    wording special;
};

// The way back's checks of a line's text that no layout's file makes, in
// build_loop.cpp.
extern const check_words words_of_line_checks[];

}  // namespace recflat

#endif
