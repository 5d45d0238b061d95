// The progress line: while a long conversion runs and standard error is a
// terminal, one line there says how much of the record file has been read, the
// lines so far and the rate. It is written from the main thread as it takes in
// each read, at most a few times a second, rewritten in place by a carriage
// return, and erased before anything else reaches the terminal, which is left
// as it would be without it.
#ifndef RECFLAT_PROGRESS_H
#define RECFLAT_PROGRESS_H

#include <cstddef>
#include <cstdint>

namespace recflat {

// A run shorter than the delay shows nothing; the line changes at most once an
// interval.
constexpr double progress_delay = 1.0;
constexpr double progress_interval = 0.25;

struct progress {
    bool on;            // the line may be shown
    std::int64_t size;  // the record file's, or -1 where it has none (a pipe)
    double started;     // seconds on the steady clock
    double shown_at;    // when the line was last written
    std::size_t width;  // characters of the line on the terminal, 0 when none is
};

void start_progress(progress& p, bool on, std::int64_t size);

// Whether the line is to be written at now.
bool progress_due(const progress& p, double now);

// The line for these figures, NUL-terminated in to; returns its length. Sizes
// are in binary units, the rate is over the whole run so far.
std::size_t describe_progress(char* to, std::size_t room, std::int64_t read, std::int64_t size,
                              std::int64_t lines, double seconds);

// Writes the line when it is due. A failed write turns it off: the
// conversion does not depend on it.
void show_progress(progress& p, std::int64_t read, std::int64_t lines);

// Takes the line off the terminal, if it is there.
void erase_progress(progress& p);

}  // namespace recflat

#endif
