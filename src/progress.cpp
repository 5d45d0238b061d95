/*
 * Keeps one status line on standard error current and takes it away again. show_progress asks
 * progress_due whether to write, has describe_progress make the text, and lets rewrite_line put it
 * over the old one. The width they share is 0 while no line stands, which frees the first line
 * from the interval and makes erase_progress do nothing. start_progress has to come first, since
 * it sets the clock the delay and the rate count from.
 */
#include "progress.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "files.h"

namespace recflat {

void start_progress(progress& p, bool on, std::int64_t size)
{
    p.on = on;
    p.size = size;
    p.started = on ? seconds_now() : 0;
    p.shown_at = p.started;
    p.width = 0;
}

bool progress_due(const progress& p, double now)
{
    return p.on && now - p.started > progress_delay &&
           (p.width == 0 || now - p.shown_at >= progress_interval);
}

// Bytes in binary units, with one decimal from a KiB up.
static int describe_bytes(char* to, std::size_t room, double bytes)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024)
        return std::snprintf(to, room, "%.0f B", bytes);
    std::size_t unit = 0;
    // The first division already gives KiB, so unit counts the further ones: 1572864 becomes 1536,
    // then 1.5 with unit 1, shown as 1.5 MiB. Past the last unit the number just grows.
    for (bytes /= 1024; bytes >= 1024 && unit + 1 < sizeof units / sizeof *units; bytes /= 1024)
        ++unit;
    return std::snprintf(to, room, "%.1f %s", bytes, units[unit]);
}

std::size_t describe_progress(char* to, std::size_t room, std::int64_t read, std::int64_t size,
                              std::int64_t lines, double seconds)
{
    char done[32], whole[32], rate[32];
    describe_bytes(done, sizeof done, static_cast<double>(read));
    describe_bytes(rate, sizeof rate, seconds > 0 ? read / seconds : 0);
    int length;
    if (size >= 0) {
        describe_bytes(whole, sizeof whole, static_cast<double>(size));
        // A file that grows while it is read can't be more than all read.
        std::int64_t percent = size > 0 && read < size ? read * 100 / size : 100;
        length = std::snprintf(to, room, "recflat: %s of %s (%" PRId64 "%%), %" PRId64 " lines, %s/s",
                               done, whole, percent, lines, rate);
    } else {
        length = std::snprintf(to, room, "recflat: %s read, %" PRId64 " lines, %s/s", done, lines,
                               rate);
    }
    if (length < 0)
        length = 0;
    // snprintf returns the length the whole text would have, so a cut line counts as room - 1;
    // room must be at least 1.
    return static_cast<std::size_t>(length) < room ? length : room - 1;
}

// Writes text after a carriage return, with spaces over what is left of the
// line before.
static void rewrite_line(progress& p, const char* text, std::size_t length)
{
    // Callers pass fewer than 120 characters, so the carriage return, the text and the spaces over
    // a longer old line fit.
    char line[160];
    line[0] = '\r';
    std::memcpy(line + 1, text, length);
    std::size_t size = 1 + length;
    if (p.width > length) {
        std::memset(line + size, ' ', p.width - length);
        size += p.width - length;
    }
    if (!write_standard(2, line, size))
        p.on = false;
    p.width = length;
}

void show_progress(progress& p, std::int64_t read, std::int64_t lines)
{
    if (!p.on)
        return;
    double now = seconds_now();
    if (!progress_due(p, now))
        return;
    char text[120];
    std::size_t length = describe_progress(text, sizeof text, read, p.size, lines, now - p.started);
    rewrite_line(p, text, length);
    p.shown_at = now;
}

void erase_progress(progress& p)
{
    if (p.width == 0)
        return;
    rewrite_line(p, "", 0);
    // The spaces leave the cursor at their end; this brings it back to the line's start, unless
    // writing them failed.
    if (p.on)
        write_standard(2, "\r", 1);
    p.width = 0;
}

}  // namespace recflat
