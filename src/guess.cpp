#include "guess.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "check.h"
#include "code_pages.h"
#include "encodings.h"
#include "records.h"
#include "report.h"
#include "threads.h"

namespace recflat {


// A guess reads this much of a file: enough records of any layout to tell,
// and it stays in memory.
constexpr std::size_t guess_limit = std::size_t{64} << 20;

// One guess: the data it read and what each trial found, its own, so that
// guesses on two threads share nothing.
struct guesser {
    // The bytes read, with the scans' padding after them, and whether the file
    // holds more: then a record cut at the limit is no failure.
    unsigned char* data;
    std::size_t data_size;
    bool more_than_read;
    std::int64_t file_size;  // a regular file's; -1 for any other

    // The stream every trial reads from: the bytes in memory, as a file whose
    // reads have all been made.
    input_stream memory;

    void read_from(std::size_t from, std::size_t to)
    {
        memory.file = -1;
        memory.size = static_cast<std::int64_t>(to);
        memory.bytes_read = static_cast<std::int64_t>(to);
        memory.ended = true;
        memory.failed = false;
        memory.next = data + from;
        memory.end = data + to;
    }

    // The room the data is read into, which the guess gives back.
    void* space;

    // Reads up to the limit with read(to, size, offset), which returns the bytes
    // it read, 0 at the end or -1.
    template <class reader>
    bool take_in(reader&& read)
    {
        // On large pages, which the first touch of 64 MiB faults in a 2 MiB at a
        // time.
        if (!space)
            space = std::malloc(guess_limit + scan_padding + large_page);
        if (!space)
            return false;
        if (!data)
            data = static_cast<unsigned char*>(large_pages_in(space, guess_limit + scan_padding));
        data_size = 0;
        while (data_size < guess_limit) {
            std::ptrdiff_t got = read(data + data_size, guess_limit - data_size, data_size);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            data_size += static_cast<std::size_t>(got);
        }
        unsigned char one;
        more_than_read = data_size == guess_limit && read(&one, 1, data_size) > 0;
        std::memset(data + data_size, 0, scan_padding);
        return true;
    }


    // How often each byte comes, in a part of the data.
    struct byte_counts {
        std::uint64_t of[256];
    };

    void count_bytes(const unsigned char* from, std::size_t size, byte_counts& counts)
    {
        // A header or a pad byte, between two texts.
        if (size < 1024) {
            for (std::size_t at = 0; at < size; ++at)
                ++counts.of[from[at]];
            return;
        }
        // Four tables, so that a run of one byte doesn't wait on its own count.
        std::uint32_t tables[4][256] = {};
        std::size_t at = 0;
        for (; at + 4 <= size; at += 4) {
            ++tables[0][from[at]];
            ++tables[1][from[at + 1]];
            ++tables[2][from[at + 2]];
            ++tables[3][from[at + 3]];
        }
        for (; at < size; ++at)
            ++tables[0][from[at]];
        for (int byte = 0; byte < 256; ++byte)
            counts.of[byte] += std::uint64_t{tables[0][byte]} + tables[1][byte] + tables[2][byte] + tables[3][byte];
    }

    // What a trial found: whether the layout read the data whole, and if not the
    // check that failed and its fault; the records, the longest, and the bytes
    // between their texts (headers, pad bytes, what follows the last).
    struct trial_result {
        bool whole;
        bool cut_at_limit;  // read whole only as its last record is cut by the limit
        const char* failed;
        record_fault fault;
        std::int64_t records;
        std::size_t longest;
        std::size_t line_len;  // of the line whose pieces are read
        std::size_t text_end;  // of the last record's text
        std::size_t last_end;  // of the last record
        byte_counts between;
        // be16's line ends at its first NUL, and the rest of its text counts as
        // between the lines. The trial's pass looks for the NUL in the texts of
        // the first records, and in all of them once one holds a NUL further
        // in than its first byte (looked_to); in the others, it counts a short
        // text that begins with a NUL, which is how be16 writes an empty line. A
        // long rest, or a NUL further into a text it didn't look into, leaves
        // the rests it didn't count to a second pass, where the layout reads the
        // data whole.
        std::int64_t looked_to;
        bool count_rests;
    };

    // The records of be16 whose texts the trial's pass looks into at first: so
    // many, of those that start in the first megabyte.
    static constexpr std::int64_t looked_into_at_first = 4096;
    static constexpr std::size_t looked_into_bytes = std::size_t{1} << 20;

    // The trial under way. A failed check comes back to try_layout by longjmp,
    // so what the reads found lives here, outside its frame (a local changed
    // after setjmp is lost by it).
    trial_result tried;

    // The records, in turn, to seen; the result in tried. Built with the
    // layout's read inside it: as a guesser's member, GCC left be16's read a
    // call of its own, 14% more instructions for a guess.
    template <class layout, class record_seen>
    [[gnu::noinline, gnu::flatten]] void try_layout(layout records, std::size_t from, std::size_t to, record_seen&& seen)
    {
        std::memset(&tried, 0, sizeof tried);
        tried.text_end = tried.last_end = from;
        tried.looked_to = looked_into_at_first;
        read_from(from, to);
        check_trial back;
        back.before = trial;
        trial = &back;
        if (setjmp(back.back) == 0) {
            for (record_text record; records.read(memory, record);) {
                seen(record);
                // A long record comes in pieces of its line.
                tried.line_len += record.text_len;
                if (record.line_goes_on)
                    continue;
                ++tried.records;
                tried.longest = std::max(tried.longest, tried.line_len);
                tried.line_len = 0;
                tried.last_end = static_cast<std::size_t>(read_offset(memory));
            }
            tried.whole = true;
        } else {
            tried.failed = back.failed;
            tried.fault = last_record_fault();
        }
        trial = back.before;
    }

    std::size_t offset_of(const record_text& record)
    {
        return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(record.text) - data);
    }

    // What may follow the last record: nothing, but for be16 a zero length and
    // zeros alone, and for le16 a count of 0xFFFF whose skipped rest the file
    // ends in. Past the limit, the last record or its header may be cut by it.
    bool ends_whole(layout_kind kind, std::size_t header)
    {
        bool at_limit = more_than_read && memory.next == memory.end;
        // A record cut by the limit, which a regular file holds whole: no
        // failure, but the weakest sign of a layout.
        if (!tried.whole) {
            const record_fault& cut = tried.fault;
            tried.cut_at_limit = at_limit && tried.records > 0 && std::strcmp(tried.failed, "result == len") == 0 &&
                                 (file_size < 0 || cut.word_at + static_cast<std::int64_t>(header + cut.asked) <= file_size);
            return tried.cut_at_limit;
        }
        std::size_t rest = data_size - tried.last_end;
        const unsigned char* after = data + tried.last_end;
        tried.cut_at_limit = rest > 0 && at_limit && rest < header;
        if (rest == 0 || tried.cut_at_limit)
            return true;
        if (kind == layout_kind::be16)
            return rest >= 2 && std::all_of(after, after + rest, [](unsigned char byte) { return byte == 0; });
        if (kind == layout_kind::le16)
            return rest >= 2 && after[0] == 0xFF && after[1] == 0xFF;
        return false;
    }

    // A character as text: printable, a space, a tab or a form feed; and a plain
    // one, a letter, a digit, a space or the punctuation of prose, which tells
    // one encoding of text from another whose bytes are as printable (a page's
    // '{' from another's letter at that byte).
    bool printable(std::uint32_t c)
    {
        return c == '\t' || c == '\f' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0));
    }

    bool plain(std::uint32_t c)
    {
        return c == ' ' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
               (c < 0x80 && std::strchr(".,;:!?'\"()-/", static_cast<int>(c)) && c != 0) ||
               (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x52F) ||
               (c >= 0x5D0 && c <= 0x5EA) || (c >= 0x620 && c <= 0x64A) || (c >= 0xE01 && c <= 0xE30);
    }

    // The characters of a text, how many are printable, and how many plain.
    struct character_counts {
        std::uint64_t all, shown, plain;
        bool valid = true;  // for UTF-8: no byte outside a character
    };

    // A text's UTF-8 past ASCII, each byte that is no part of a character one
    // character that isn't printable. An ASCII byte is a character wherever it
    // stands, so ASCII's are counted from the bytes' counts instead (in_ascii).
    void count_utf8(const unsigned char* text, std::size_t size, character_counts& counts)
    {
        for (std::size_t at = 0; at < size;) {
            std::uint64_t eight;
            for (; at + 8 <= size; at += 8) {
                std::memcpy(&eight, text + at, 8);
                if (eight & 0x8080808080808080u)
                    break;
            }
            while (at < size && text[at] < 0x80)
                ++at;
            if (at == size)
                break;
            unsigned first = text[at];
            std::size_t more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
            std::uint32_t c = first & (0x3F >> more);
            bool fine = first >= 0xC2 && first <= 0xF4;
            for (std::size_t next = 1; fine && next <= more; ++next) {
                fine = at + next < size && (text[at + next] & 0xC0) == 0x80;
                c = c << 6 | (fine ? text[at + next] & 0x3Fu : 0);
            }
            // Overlong forms, surrogates and what lies past U+10FFFF are none.
            fine = fine && !(more == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) &&
                   !(more == 3 && (c < 0x10000 || c > 0x10FFFF));
            ++counts.all;
            if (!fine) {
                counts.valid = false;
                ++at;
                continue;
            }
            counts.shown += printable(c);
            counts.plain += plain(c);
            at += more + 1;
        }
    }

    // The character a byte decodes into in a page, or -1 where it decodes into
    // none.
    std::int64_t character_of(const code_page& page, unsigned char byte)
    {
        const unsigned char* utf8 = page.utf8[byte];
        switch (utf8[3]) {
        case 1:
            return utf8[0];
        case 2:
            return (utf8[0] & 0x1F) << 6 | (utf8[1] & 0x3F);
        case 3:
            return (utf8[0] & 0x0F) << 12 | (utf8[1] & 0x3F) << 6 | (utf8[2] & 0x3F);
        default:
            return -1;
        }
    }

    character_counts in_ascii(const byte_counts& text)
    {
        character_counts counts{};
        for (unsigned byte = 0; byte < 0x80; ++byte) {
            counts.all += text.of[byte];
            counts.shown += printable(byte) ? text.of[byte] : 0;
            counts.plain += plain(byte) ? text.of[byte] : 0;
        }
        return counts;
    }

    character_counts in_page(const code_page& page, const byte_counts& text)
    {
        character_counts counts{};
        for (int byte = 0; byte < 256; ++byte) {
            std::int64_t c = character_of(page, static_cast<unsigned char>(byte));
            counts.all += text.of[byte];
            if (c >= 0 && printable(static_cast<std::uint32_t>(c)))
                counts.shown += text.of[byte];
            if (c >= 0 && plain(static_cast<std::uint32_t>(c)))
                counts.plain += text.of[byte];
        }
        return counts;
    }

    bool is_latin1(const code_page& page)
    {
        return std::strcmp(page.name, "ISO-8859-1") == 0;
    }

    // Whether one count of characters is the better text: more printable, then
    // more plain, each as a share.
    bool better(const character_counts& a, const character_counts& b)
    {
        double a_shown = a.all ? double(a.shown) / a.all : 0, b_shown = b.all ? double(b.shown) / b.all : 0;
        if (a_shown != b_shown)
            return a_shown > b_shown;
        return (a.all ? double(a.plain) / a.all : 0) > (b.all ? double(b.plain) / b.all : 0);
    }

    // A layout that reads the data whole, with its best encoding.
    struct candidate {
        record_layout layout;
        const char* name;
        std::int64_t records;
        std::size_t longest;
        character_counts characters;
        const code_page* page;  // none: bytes
        const char* kind;       // ASCII, UTF-8, ISO-8859-1, EBCDIC
        bool fitting[64];       // the pages that fit as well as page, by their place in code_pages
        // What it assumes: 0 for headers that all check out, 1 for fixed records
        // that line up, 2 for a layout that reads any bytes, 3 for headers that
        // check out only as far as the limit cuts the last record.
        int assumes;
    };

    bool is_text(const candidate& found)
    {
        return found.characters.all > 0 && found.characters.shown * 100 >= found.characters.all * 95;
    }

    // The encodings a candidate may take.
    enum class encodings { any, not_ebcdic, ebcdic };

    // The best encoding of a text whose bytes come as text says, of those
    // allowed; utf8 counts it past ASCII as UTF-8 (ASCII's come from the bytes'
    // counts), called only where a byte is outside ASCII.
    template <class utf8_counter>
    void choose_encoding(candidate& found, const byte_counts& text, encodings allowed, utf8_counter&& utf8)
    {
        std::uint64_t high = 0;
        for (int byte = 0x80; byte < 256; ++byte)
            high += text.of[byte];
        const code_page* latin1 = nullptr;
        for (std::size_t at = 0; at < code_page_count; ++at)
            if (is_latin1(code_pages[at]))
                latin1 = &code_pages[at];
        character_counts best = in_page(*latin1, text);
        found.page = nullptr;
        found.kind = "ASCII";
        // A control byte is a character of its own that isn't printable, as
        // UTF-8 or ISO-8859-1: where they are more than a twentieth of the
        // bytes, neither is text, and the UTF-8 of random bytes isn't counted.
        std::uint64_t bytes = 0, controls = 0;
        for (int byte = 0; byte < 256; ++byte) {
            bytes += text.of[byte];
            if ((byte < 0x20 && byte != '\t' && byte != '\f') || byte == 0x7F)
                controls += text.of[byte];
        }
        if (high && controls * 20 > bytes) {
            found.page = latin1, found.kind = "ISO-8859-1";
        } else if (high) {
            character_counts as_utf8 = in_ascii(text);
            utf8(as_utf8);
            found.kind = "UTF-8";
            if (better(best, as_utf8) || !as_utf8.valid)
                found.page = latin1, found.kind = "ISO-8859-1";
            else
                best = as_utf8;
        }
        // The EBCDIC pages: the best, and those as good.
        const code_page* ebcdic = nullptr;
        character_counts ebcdic_best{};
        for (std::size_t at = 0; at < code_page_count; ++at) {
            if (is_latin1(code_pages[at]))
                continue;
            character_counts counts = in_page(code_pages[at], text);
            if (!ebcdic || better(counts, ebcdic_best))
                ebcdic = &code_pages[at], ebcdic_best = counts;
        }
        std::memset(found.fitting, 0, sizeof found.fitting);
        if (ebcdic && allowed != encodings::not_ebcdic && (allowed == encodings::ebcdic || better(ebcdic_best, best))) {
            best = ebcdic_best;
            found.page = ebcdic;
            found.kind = "EBCDIC";
            for (std::size_t at = 0; at < code_page_count && at < 64; ++at) {
                character_counts counts = in_page(code_pages[at], text);
                found.fitting[at] = !is_latin1(code_pages[at]) && !better(ebcdic_best, counts);
            }
        }
        found.characters = best;
    }

    // The whole data's bytes, counted once.
    byte_counts all_bytes;

    // The whole data's bytes, counted a megabyte at a time while the trials run,
    // by up to four threads on other processors, and by this thread too once it
    // needs them (a trial's share of text does): whoever is free takes the next
    // megabyte, so that no processor waits while another counts. With one
    // processor, for under 4 MiB, or where no thread starts, this thread counts
    // them all.
    static constexpr unsigned most_counters = 4;
    static constexpr std::size_t counted_at_once = std::size_t{1} << 20;
    std::atomic<std::size_t> next_to_count;
    std::size_t to_count;
    struct counter {
        byte_counts counts;
        thread worker;
        bool started;
        guesser* owner;
    } counters[most_counters + 1];  // the last, this thread's
    unsigned counter_count;
    bool all_counted;

    void count_what_is_left(byte_counts& counts)
    {
        for (std::size_t piece; (piece = next_to_count.fetch_add(1)) < to_count;) {
            std::size_t from = piece * counted_at_once;
            count_bytes(data + from, std::min(counted_at_once, data_size - from), counts);
        }
    }

    void start_counting_all_bytes()
    {
        unsigned others = processors_available() - 1;
        bool on_threads = others > 0 && data_size >= (std::size_t{4} << 20);
        counter_count = on_threads ? std::min(others, most_counters) : 0;
        to_count = (data_size + counted_at_once - 1) / counted_at_once;
        next_to_count = 0;
        all_counted = false;
        for (counter& each : counters)
            std::memset(&each.counts, 0, sizeof each.counts);
        for (unsigned at = 0; at < counter_count; ++at) {
            auto work = [](void* of) {
                counter& counting = *static_cast<counter*>(of);
                counting.owner->count_what_is_left(counting.counts);
            };
            counters[at].owner = this;
            counters[at].started = start_thread(counters[at].worker, work, &counters[at]);
        }
    }

    const byte_counts& all_bytes_counted()
    {
        if (all_counted)
            return all_bytes;
        count_what_is_left(counters[most_counters].counts);
        std::memset(&all_bytes, 0, sizeof all_bytes);
        for (unsigned at = 0; at <= most_counters; ++at) {
            counter& each = counters[at];
            if (at < counter_count && each.started)
                join_thread(each.worker);
            for (int byte = 0; byte < 256; ++byte)
                all_bytes.of[byte] += each.counts.of[byte];
        }
        all_counted = true;
        return all_bytes;
    }

    static constexpr std::size_t most_candidates = 64;
    candidate candidates[most_candidates];
    std::size_t candidate_count;

    // The layout that read furthest of those with headers, and where it stopped.
    struct {
        const char* name;
        bool whole;
        trial_result result;
    } furthest;

    // The bytes of a record's text that are its line: be16's ends at its first
    // NUL.
    template <class layout>
    std::size_t line_len(const record_text& record)
    {
        if (!layout::keeps_nuls)
            if (const void* nul = std::memchr(record.text, 0, record.text_len))
                return static_cast<std::size_t>(static_cast<const char*>(nul) - record.text);
        return record.text_len;
    }

    // Where the trial's pass takes a text's line to end: where it looked into
    // the text (the number-th record), at its first NUL; else at its start where
    // it begins with one, or at its end.
    template <class layout>
    std::size_t line_seen_len(const record_text& record, std::int64_t number, std::int64_t looked_to)
    {
        if (number < looked_to)
            return line_len<layout>(record);
        return record.text_len > 0 && record.text[0] == 0 ? 0 : record.text_len;
    }

    // Most often a header and a pad byte lie between two texts: each of their
    // places has a table of its own, so that the count of a byte doesn't wait
    // for the count of the same byte just before.
    std::uint32_t header_bytes[4][256];

    // The rows without a parameter, each read through the data.
    void try_unparameterised()
    {
        for (const layout_name& row : layout_names) {
            if (row.parameter)
                continue;
            // lines ends its records at LF, or in an EBCDIC page at NL: each is
            // tried with the encodings it goes with.
            for (unsigned char newline : {'\n', '\x15'}) {
                if (newline != '\n' && row.kind != layout_kind::lines)
                    break;
                record_layout layout{row.kind, 0};
                layout.newline = newline;
                encodings tried_in = row.kind != layout_kind::lines ? encodings::any
                                     : newline == '\n'            ? encodings::not_ebcdic
                                                                  : encodings::ebcdic;
                with_layout(layout, [&](auto records) {
                    using layout_row = decltype(records);
                    std::memset(header_bytes, 0, sizeof header_bytes);
                    try_layout(records, 0, data_size, [&](const record_text& record) {
                        // A text that lies outside the data (a CR that waited for a
                        // line's next piece) leaves the place where the texts are.
                        if (record.text < reinterpret_cast<const char*>(data) ||
                            record.text >= reinterpret_cast<const char*>(data + data_size))
                            return;
                        std::size_t between = offset_of(record) - tried.text_end;
                        if (between <= 4)
                            for (std::size_t at = 0; at < between; ++at)
                                ++header_bytes[at][data[tried.text_end + at]];
                        else
                            count_bytes(data + tried.text_end, between, tried.between);
                        if (!layout_row::keeps_nuls) {
                            if (tried.looked_to <= looked_into_at_first && tried.records < tried.looked_to &&
                                offset_of(record) >= looked_into_bytes)
                                tried.looked_to = tried.records;
                            std::size_t line = line_seen_len<layout_row>(record, tried.records, tried.looked_to);
                            if (tried.records < tried.looked_to && line > 0 && line < record.text_len)
                                tried.looked_to = INT64_MAX;
                            if (record.text_len - line < 1024)
                                count_bytes(data + offset_of(record) + line, record.text_len - line, tried.between);
                            else
                                tried.count_rests = true;
                        }
                        tried.text_end = offset_of(record) + record.text_len;
                    });
                    for (int byte = 0; byte < 256; ++byte)
                        tried.between.of[byte] += std::uint64_t{header_bytes[0][byte]} + header_bytes[1][byte] +
                                                  header_bytes[2][byte] + header_bytes[3][byte];
                    bool whole = ends_whole(row.kind, layout_row::header);
                    std::size_t reached = tried.whole ? tried.last_end : static_cast<std::size_t>(tried.fault.word_at);
                    std::size_t furthest_reached = furthest.whole   ? furthest.result.last_end
                                                   : furthest.name ? static_cast<std::size_t>(furthest.result.fault.word_at)
                                                                   : 0;
                    if (layout_row::header > 0 && (!furthest.name || (whole && !furthest.whole) || reached > furthest_reached))
                        furthest = {row.name, whole, tried};
                    if (!whole || candidate_count == most_candidates)
                        return;
                    trial_result found = tried;
                    count_bytes(data + found.text_end, data_size - found.text_end, found.between);
                    byte_counts text;
                    const byte_counts& all = all_bytes_counted();
                    for (int byte = 0; byte < 256; ++byte)
                        text.of[byte] = all.of[byte] - found.between.of[byte];
                    auto each_line = [&](auto&& line_seen) {
                        try_layout(records, 0, data_size, [&](const record_text& record) {
                            line_seen(reinterpret_cast<const unsigned char*>(record.text), line_len<layout_row>(record));
                        });
                    };
                    if (found.count_rests || (!layout_row::keeps_nuls && found.looked_to != INT64_MAX && text.of[0] > 0)) {
                        std::int64_t number = 0;
                        try_layout(records, 0, data_size, [&](const record_text& record) {
                            // What the trial's pass left of the rest after the line.
                            std::size_t seen = line_seen_len<layout_row>(record, number++, found.looked_to);
                            std::size_t line = line_len<layout_row>(record);
                            std::size_t counted_from = record.text_len - seen < 1024 ? seen : record.text_len;
                            count_bytes(data + offset_of(record) + line, counted_from - line, found.between);
                        });
                        for (int byte = 0; byte < 256; ++byte)
                            text.of[byte] = all.of[byte] - found.between.of[byte];
                    }
                    candidate& made = candidates[candidate_count++];
                    made = {};
                    made.layout = layout;
                    made.name = row.name;
                    made.records = found.records;
                    made.longest = found.longest;
                    made.assumes = found.cut_at_limit ? 3 : layout_row::header > 0 ? 0 : 2;
                    choose_encoding(made, text, tried_in, [&](character_counts& counts) {
                        each_line([&](const unsigned char* at, std::size_t len) { count_utf8(at, len, counts); });
                    });
                });
            }
        }
    }

    // How well fixed records of size N line up: the share of records that begin
    // with text, and of those that end in the padding (a space, ASCII's or
    // EBCDIC's), where most do. Records of the right size do both; those of a
    // divisor end inside the text or are padding whole; a multiple's do as well,
    // and lose to the smaller size.
    double lined_up(std::size_t size)
    {
        std::size_t sample = std::min(data_size, std::max<std::size_t>(64 << 10, 16 * size)) / size * size;
        std::int64_t ends[2] = {}, begins[2] = {};
        with_layout({layout_kind::fixed, size}, [&](auto records) {
            try_layout(records, 0, sample, [&](const record_text& record) {
                const auto* text = reinterpret_cast<const unsigned char*>(record.text);
                unsigned char last = text[record.text_len - 1];
                ends[0] += last == 0x20, ends[1] += last == 0x40;
                begins[0] += text[0] != 0x20, begins[1] += text[0] != 0x40;
            });
        });
        double best = 0;
        for (int space = 0; space < 2; ++space)
            // A few records ending in a space by chance tell nothing.
            if (tried.records > 0 && ends[space] >= 3 && ends[space] * 10 >= tried.records * 8)
                best = std::max(best, double(ends[space] + begins[space]) / tried.records);
        return best;
    }

    void try_fixed()
    {
        const layout_name* fixed = nullptr;
        for (const layout_name& row : layout_names)
            if (row.kind == layout_kind::fixed)
                fixed = &row;
        if (!fixed || data_size == 0)
            return;
        // Every size that the data's size is a multiple of (or, past the limit,
        // any), above 1, that records of text end at.
        std::size_t best_size = 1;
        double best_score = 0;
        std::size_t largest = std::min(fixed->largest, data_size);
        for (std::size_t size = 2; size <= largest; ++size) {
            if (!more_than_read && data_size % size != 0)
                continue;
            double score = lined_up(size);
            if (score >= 1.5 && score > best_score + 0.05)
                best_size = size, best_score = score;
        }
        // The size that lines up, and 1, which reads any bytes.
        for (std::size_t size = best_size; candidate_count < most_candidates; size = 1) {
            candidate& made = candidates[candidate_count++];
            made = {};
            made.layout = {layout_kind::fixed, size};
            made.name = fixed->name;
            made.records = static_cast<std::int64_t>(data_size / size);
            made.longest = size;
            made.assumes = size == 1 ? 2 : 1;
            const byte_counts& all = all_bytes_counted();
            choose_encoding(made, all, encodings::any, [&](character_counts& counts) {
                // A record of one byte is no character outside ASCII: each such
                // byte is one that isn't printable.
                if (size == 1) {
                    for (int byte = 0x80; byte < 256; ++byte)
                        counts.all += all.of[byte];
                    counts.valid = false;
                    return;
                }
                std::size_t records_end = data_size / size * size;
                for (std::size_t at = 0; at < records_end; at += size)
                    count_utf8(data + at, size, counts);
                // Past the limit, the part of a record it cuts is no record's.
                for (std::size_t at = records_end; at < data_size; ++at)
                    if (data[at] < 0x80) {
                        --counts.all;
                        counts.shown -= printable(data[at]);
                        counts.plain -= plain(data[at]);
                    }
            });
            if (size == 1)
                break;
        }
    }

    // Every layout and encoding tried over the data read.
    void try_every_layout()
    {
        candidate_count = 0;
        furthest = {};
        start_counting_all_bytes();
        try_unparameterised();
        try_fixed();
        all_bytes_counted();
        auto goes_before = [&](const candidate& a, const candidate& b) {
            if (better(a.characters, b.characters) != better(b.characters, a.characters))
                return better(a.characters, b.characters);
            if (a.assumes != b.assumes)
                return a.assumes < b.assumes;
            // Of two layouts with headers that read the same text, the one that
            // makes fewer records of it: be16-unpadded reads be32's headers of
            // short records as an empty record and a length.
            return a.assumes == 0 && a.records < b.records;
        };
        // Best first, and in the order tried where two are as good: a sort of
        // its own, as the library's stable sort asks the C++ runtime for memory.
        for (std::size_t at = 1; at < candidate_count; ++at)
            for (std::size_t to = at; to > 0 && goes_before(candidates[to], candidates[to - 1]); --to)
                std::swap(candidates[to], candidates[to - 1]);
    }

    // Words put together in a buffer, as much as fits.
    struct words_to {
        char* to;
        std::size_t size;
        std::size_t at = 0;
        void add(const char* words)
        {
            for (; *words && at + 1 < size; ++words)
                to[at++] = *words;
            to[at] = '\0';
        }
        void add_number(std::int64_t number)
        {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
            add(digits);
        }
    };

    void add_options(words_to& words, const candidate& found)
    {
        words.add("--layout ");
        words.add(found.name);
        if (found.layout.kind == layout_kind::fixed) {
            words.add(":");
            words.add_number(static_cast<std::int64_t>(found.layout.record_size));
        }
        if (found.page) {
            words.add(" --encoding ");
            words.add(found.page->name);
        }
    }

    bool reading_whole(int file, bool but_be16, char* options, std::size_t size, bool* first_part)
    {
        if (!take_in([file](void* to, std::size_t want, std::size_t at) {
                return read_at(file, to, want, static_cast<std::int64_t>(at));
            }))
            return false;
        file_size = regular_file_size(file);
        try_every_layout();
        for (std::size_t at = 0; at < candidate_count; ++at) {
            const candidate& found = candidates[at];
            // A layout that reads any bytes (fixed:1, lines) tells nothing of a
            // file that another fails, nor does one whose last record the limit
            // cuts, unless it reads the text best.
            if (!is_text(found) || (but_be16 && found.layout.kind == layout_kind::be16) || found.records == 0 ||
                found.assumes == 2 || (found.assumes == 3 && at > 0))
                continue;
            words_to words{options, size};
            add_options(words, found);
            *first_part = more_than_read;
            return true;
        }
        return false;
    }

    void print(const char* line)
    {
        char ended[1024];
        int size = std::snprintf(ended, sizeof ended, "%s%s", line, output_newline);
        check_printed(size > 0 && write_standard(1, ended, std::min<std::size_t>(size, sizeof ended - 1)));
    }

    // A file's name as the shell takes it: as it is where it holds nothing the
    // shell reads, else quoted (POSIX's '...', cmd's "...").
    std::size_t quoted(const path_char* name, path_char* to, std::size_t size)
    {
        std::size_t at = 0;
        auto put = [&](path_char unit) {
            if (at + 1 < size)
                to[at++] = unit;
        };
        bool as_it_is = *name != 0;
        for (const path_char* unit = name; *unit; ++unit) {
            auto c = static_cast<unsigned>(*unit);
            as_it_is = as_it_is && (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') ||
                                    std::strchr("_-./:+@,", static_cast<int>(c)) != nullptr || c > 0x7F);
        }
    #ifdef _WIN32
        if (!as_it_is)
            put('"');
        for (const path_char* unit = name; *unit; ++unit)
            put(*unit);
        if (!as_it_is)
            put('"');
    #else
        if (!as_it_is)
            put('\'');
        for (const path_char* unit = name; *unit; ++unit) {
            // A quote ends the quoting, comes escaped, and starts it again.
            if (*unit == '\'')
                put('\''), put('\\'), put('\''), put('\'');
            else
                put(*unit);
        }
        if (!as_it_is)
            put('\'');
    #endif
        to[at] = 0;
        return at;
    }

    // The command that converts the file with the options: its text into the
    // name with .txt for its extension.
    path_char command_line[8192];
    path_char text_name[4096];

    void print_command(const path_char* path, const char* options)
    {
        path_char (&line)[8192] = command_line;
        std::size_t at = 0;
        auto add = [&](const char* words) {
            for (; *words && at + 1 < sizeof line / sizeof line[0]; ++words)
                line[at++] = static_cast<unsigned char>(*words);
        };
        add("recflat ");
        add(options);
        if (!path) {
            add(" - -");
        } else {
            std::size_t name_size = 0;
            while (path[name_size])
                ++name_size;
            std::size_t stem = name_size;
            for (std::size_t back = name_size; back > 0; --back) {
                path_char unit = path[back - 1];
                if (unit == '/' || unit == '\\')
                    break;
                if (unit == '.' && back > 1 && path[back - 2] != '/' && path[back - 2] != '\\') {
                    stem = back - 1;
                    break;
                }
            }
            stem = std::min(stem, sizeof text_name / sizeof text_name[0] - 5);
            std::copy(path, path + stem, text_name);
            const char txt[] = ".txt";
            std::copy(txt, txt + 5, text_name + stem);
            bool same = std::equal(path, path + name_size, text_name, text_name + stem + 4);
            if (same)
                std::copy(txt, txt + 5, text_name + stem + 4);
            // A name that begins with - is a file's after --.
            if (path[0] == '-' || text_name[0] == '-')
                add(" --");
            add(" ");
            at += quoted(path, line + at, sizeof line / sizeof line[0] - at);
            add(" ");
            at += quoted(text_name, line + at, sizeof line / sizeof line[0] - at);
        }
        check_printed(write_terminal(1, line, at) && write_standard(1, output_newline, std::strlen(output_newline)));
    }

    void add_share(words_to& words, const character_counts& counts)
    {
        // Cut, not rounded: 100% is every character.
        std::uint64_t tenths = counts.all ? counts.shown * 1000 / counts.all : 0;
        char share[32];
        std::snprintf(share, sizeof share, "%u.%u%%", static_cast<unsigned>(tenths / 10), static_cast<unsigned>(tenths % 10));
        words.add(share);
    }

    void print_candidate(const candidate& found)
    {
        char line[1024];
        words_to words{line, sizeof line};
        words.add(found.name);
        if (found.layout.kind == layout_kind::fixed) {
            words.add(":");
            words.add_number(static_cast<std::int64_t>(found.layout.record_size));
        }
        words.add(", ");
        words.add(found.page ? found.page->name : "bytes");
        words.add(": ");
        words.add_number(found.records);
        words.add(found.records == 1 ? " record, the longest " : " records, the longest ");
        words.add_number(static_cast<std::int64_t>(found.longest));
        words.add(found.longest == 1 ? " byte, " : " bytes, ");
        add_share(words, found.characters);
        words.add(" printable, ");
        words.add(found.kind);
        if (found.page && !is_latin1(*found.page)) {
            std::size_t fit = 0;
            for (std::size_t at = 0; at < code_page_count && at < 64; ++at)
                fit += found.fitting[at];
            if (fit + 1 >= code_page_count) {
                words.add(" (any page: its bytes are those every page has alike)");
            } else {
                words.add(" (");
                for (std::size_t at = 0, said = 0; at < code_page_count && at < 64; ++at) {
                    if (!found.fitting[at])
                        continue;
                    words.add(said++ ? ", " : "");
                    words.add(code_pages[at].name);
                }
                words.add(fit == 1 ? " fits its letters)" : " fit its letters)");
            }
        }
        if (found.assumes == 2)
            words.add("; it reads any bytes");
        else if (found.assumes == 3)
            words.add("; its last record cut at the limit");
        print(line);
    }

    // The data read from in, from where it stands, and every layout tried
    // over it.
    void read_and_try(input_stream& in)
    {
        // A file the caller had open may stand anywhere in it.
        file_size = in.borrowed || in.calls ? -1 : in.size;
        auto read = [&](void* to, std::size_t want, std::size_t) -> std::ptrdiff_t {
            std::size_t got = read_more(in, to, want);
            return got == 0 && read_failed(in) ? -1 : static_cast<std::ptrdiff_t>(got);
        };
        if (!take_in(read)) {
            // As a failed read of the stream: the report's check and words.
            in.next = in.end;
            in.failed = true;
            data_ends(in);
        }
        try_every_layout();
    }

    std::size_t candidates_into(input_stream& in, guessed* found, std::size_t room)
    {
        read_and_try(in);
        std::size_t count = 0;
        for (std::size_t at = 0; at < candidate_count; ++at) {
            const candidate& each = candidates[at];
            if (!is_text(each))
                continue;
            if (count < room) {
                guessed& made = found[count];
                made = {};
                words_to layout{made.layout, sizeof made.layout};
                layout.add(each.name);
                if (each.layout.kind == layout_kind::fixed) {
                    layout.add(":");
                    layout.add_number(static_cast<std::int64_t>(each.layout.record_size));
                }
                words_to encoding{made.encoding, sizeof made.encoding};
                encoding.add(each.page ? each.page->name : "bytes");
                made.records = each.records;
                made.longest = static_cast<std::int64_t>(each.longest);
                made.text_share = static_cast<double>(each.characters.shown) / static_cast<double>(each.characters.all);
                made.kind = each.kind;
            }
            ++count;
        }
        return count;
    }

    int guess(input_stream& in, const path_char* path)
    {
        int file = in.file;
        file_size = in.size;
        auto read_in = [&] {
            if (!take_in([file](void* to, std::size_t want, std::size_t) { return read_some(file, to, want); })) {
                // As a failed read of the stream: the report's check and words.
                in.failed = true;
                data_ends(in);
            }
            try_every_layout();
        };
        // A regular file is read where it lies, mapped: the kernel takes longer
        // to zero a fresh 64 MiB buffer than to copy the file into it. A guess
        // over a file that changed while it was mapped is made again from reads.
        if (in.size >= 0 && (data = map_file(file, guess_limit, scan_padding, &data_size, &more_than_read))) {
            try_every_layout();
            bool same = unmap_file(file);
            data = nullptr;
            if (!same)
                read_in();
        } else {
            read_in();
        }
        std::size_t shown = 0;
        for (std::size_t at = 0; at < candidate_count; ++at)
            shown += is_text(candidates[at]);
        if (data_size == 0) {
            print_command(path, "--layout be16");
            print("The file is empty: every layout reads it, as no records.");
            return 0;
        }
        if (shown > 0) {
            for (std::size_t at = 0; at < candidate_count; ++at) {
                if (!is_text(candidates[at]))
                    continue;
                char options[128];
                words_to words{options, sizeof options};
                add_options(words, candidates[at]);
                print_command(path, options);
                break;
            }
            for (std::size_t at = 0; at < candidate_count; ++at)
                if (is_text(candidates[at]))
                    print_candidate(candidates[at]);
        } else {
            print("No layout reads it whole into text.");
            char line[1024];
            words_to words{line, sizeof line};
            if (furthest.name) {
                const trial_result& stop = furthest.result;
                words.add(furthest.name);
                words.add(" reads furthest: ");
                words.add_number(stop.records);
                words.add(stop.records == 1 ? " record, " : " records, ");
                bool no_text = true;
                for (std::size_t at = 0; at < candidate_count; ++at)
                    if (candidates[at].name == furthest.name && candidates[at].characters.all > 0)
                        no_text = false;
                if (furthest.whole && no_text) {
                    words.add("all of it, but they hold no text");
                } else if (furthest.whole) {
                    words.add("all of it, but fewer than 95% of its characters are printable");
                } else if (stop.whole) {
                    words.add("then the data ends at byte ");
                    words.add_number(static_cast<std::int64_t>(stop.last_end));
                    words.add(", where ");
                    words.add_number(static_cast<std::int64_t>(data_size - stop.last_end));
                    words.add(" bytes follow that no record holds");
                } else {
                    words.add("then the ");
                    words.add(stop.fault.what ? stop.fault.what : "length word");
                    words.add(" at byte ");
                    words.add_number(stop.fault.word_at);
                    if (std::strcmp(stop.failed, "result == len") == 0) {
                        words.add(" asks for ");
                        words.add_number(static_cast<std::int64_t>(stop.fault.asked));
                        words.add(" bytes, and ");
                        words.add_number(static_cast<std::int64_t>(stop.fault.left));
                        words.add(stop.fault.left == 1 ? " is left" : " are left");
                    } else {
                        words.add(" fails the check ");
                        words.add(stop.failed);
                    }
                }
                print(line);
            }
        }
        if (more_than_read)
            print("Only the first 64 MiB were read: the file holds more.");
        return shown > 0 ? 0 : 3;
    }

};

// A guesser, zeroed, off the stack: its data and trials take megabytes.
static guesser* new_guesser()
{
    void* storage = zeroed_pages(sizeof(guesser));
    return storage ? new (storage) guesser : nullptr;
}

static void free_guesser(guesser* guessing)
{
    std::free(guessing->space);
    guessing->~guesser();
    free_pages(guessing, sizeof(guesser));
}

bool layout_reading_whole(int file, bool but_be16, char* options, std::size_t size, bool* first_part)
{
    guesser* guessing = new_guesser();
    if (!guessing)
        return false;
    bool found = guessing->reading_whole(file, but_be16, options, size, first_part);
    free_guesser(guessing);
    return found;
}

std::size_t guess_candidates(input_stream& in, guessed* found, std::size_t room)
{
    guesser* guessing = new_guesser();
    if (!guessing) {
        in.next = in.end;
        in.failed = true;
        data_ends(in);
    }
    std::size_t count = guessing->candidates_into(in, found, room);
    free_guesser(guessing);
    return count;
}

int guess_layout(input_stream& in, const path_char* path)
{
    guesser* guessing = new_guesser();
    if (!guessing) {
        // No room to read into: as a failed read of the stream, the report's
        // check and words.
        in.next = in.end;
        in.failed = true;
        data_ends(in);
    }
    int status = guessing->guess(in, path);
    free_guesser(guessing);
    return status;
}

}  // namespace recflat
