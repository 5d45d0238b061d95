// The way back's loop, lines into records, built once for each set of
// kernels: with the build's in convert.cpp and with AVX2's in
// kernels_avx2.cpp. Every layout goes through it, each as its row in
// layout.h. A line is the bytes up to an LF, less a CR just before it; a last
// line without an LF is one. Internal to the file that includes it, as the
// kernels it takes are.
#ifndef RECFLAT_BUILD_LOOP_H
#define RECFLAT_BUILD_LOOP_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "build_room.h"
#include "check.h"
#include "encodings.h"
#include "input_stream.h"
#include "kernel_loops.h"
#include "layout.h"
#include "output_stream.h"
#include "print_control.h"
#include "records.h"

namespace recflat {

// Gathers a line that lies across reads, from where the stream is, into a
// buffer of its own: up to its LF and that LF, which the stream is then
// past, or the end of the text, or the most bytes of UTF-8 that the longest
// text takes and a CR (a longer line fails a check in what is gathered of
// it); the longest held line's with held_lines. Returns the bytes gathered,
// at gathered. A read that fails fails its check here.
std::size_t gather_line(build_room& room, input_stream& in, const unsigned char*& gathered, bool held_lines);

// Room for a line's text of up to longest_held bytes and a byte more, once
// stored, with header bytes (up to a 4-byte header and a print control)
// before it and the scans' padding after: the layouts that hold their lines.
unsigned char* held_line(build_room& room, std::size_t header);

// Writes a spanned record of vbs, of len bytes of text at text, as segments
// in blocks of at most block bytes after the records stored: its first
// segment joins the open block, the used bytes at open_block (none: null),
// where a descriptor and a byte fit there; its last block is whole. False
// when a write failed.
bool write_spanned(build_room& room, output_stream& out, const unsigned char* open_block, std::size_t used, const unsigned char* text,
                   std::size_t len, std::size_t block);

// Whether a layout's row holds its lines whole apart from the batch, up to
// its longest_line: be32's, le32's and vbs's.
template <class row, class = void>
struct holds_lines_apart : std::false_type {};
template <class row>
struct holds_lines_apart<row, std::void_t<decltype(row::longest_line)>> : std::true_type {};

// The checks of a line's text that no layout's file makes, each failed with
// the line's place.
[[noreturn]] void fail_nul(const line_place& line, std::int64_t at);
[[noreturn]] void fail_encoding(const encode_fault& fault, const line_place& line, const char* page);

// Has out cut a regular file back to its last whole record where a write
// fails, by the headers of layout's records.
void cut_to_records_when_failing(build_room& room, output_stream& out, const record_layout& layout);

// A line's text as a record holds it: its bytes, or encoded into a page.
// piece stores it from text into to up to its first LF, NUL where nuls_stop
// (be16's line would end there) or limit bytes, and returns the bytes it
// took, stored the bytes it stored; an encoding also stops at a character it
// leaves to the loop, one of more than one byte or one the page lacks. The
// kernels:
//
//   copy_text(to, text, limit)        up to the first NUL or LF
//   copy_to_lf(to, text, limit)       up to the first LF
//   encoder<nuls_stop>(page)          an encoder of the page, whose
//                                     encode(to, text, limit, stored) is piece
template <class kernels, bool nuls_stop>
struct bytes_back {
    static constexpr bool encodes = false;
    std::size_t piece(char* to, const char* text, std::size_t limit, std::size_t& stored) const
    {
        stored = nuls_stop ? kernels::copy_text(to, text, limit) : kernels::copy_to_lf(to, text, limit);
        return stored;
    }
    const page_encoding* page() const { return nullptr; }
};
template <class kernels, bool nuls_stop>
struct into_page {
    static constexpr bool encodes = true;
    const page_encoding& encoding;
    typename kernels::template encoder<nuls_stop> encoder{encoding};
    std::size_t piece(char* to, const char* text, std::size_t limit, std::size_t& stored) const
    {
        if (encoding.ascii_complete)
            return encoder.encode(to, text, limit, stored);
        stored = encode_ascii_bytes<nuls_stop>(to, text, limit, encoding);
        return stored;
    }
    const page_encoding* page() const { return &encoding; }
};

// What ends a line's text as it is stored: its LF, the end of the bytes it
// was given, a text too long for any record, or a fault.
enum class text_end { lf, given, too_long, nul, encoding };
struct stored_text {
    std::size_t taken;   // bytes of the line's text, before its LF
    std::size_t stored;  // bytes stored, a CR before the LF left out
    text_end end;
    encode_fault fault;
};

// Stores the text of the line at text, size bytes there, into to: in pieces
// between the characters of more than one byte, which are encoded alone. The
// bytes end the line where it is whole (gathered); otherwise a character they
// cut ends them as the bytes' end does.
template <class text_of>
[[gnu::always_inline]] inline stored_text store_text(const text_of& text_as, unsigned char* to,
                                                     const unsigned char* text, std::size_t size, bool whole,
                                                     std::size_t longest = longest_text)
{
    stored_text line;
    std::size_t from = 0, at = 0;
    for (;;) {
        // Each byte of the text stores at most one.
        std::size_t room = longest + 1 - at;
        std::size_t limit = size - from < room ? size - from : room;
        std::size_t stored;
        std::size_t plain = text_as.piece(reinterpret_cast<char*>(to + at), reinterpret_cast<const char*>(text + from),
                                          limit, stored);
        from += plain;
        at += stored;
        if (from == size) {
            line.end = text_end::given;
            break;
        }
        unsigned char byte = text[from];
        if (byte == '\n') {
            line.end = text_end::lf;
            break;
        }
        if (at > longest) {
            line.end = text_end::too_long;
            break;
        }
        if (plain == limit)
            continue;  // the room left, which the characters of two bytes left more of
        if (!text_of::encodes || byte == 0) {
            line.end = text_end::nul;
            line.fault.at = from;
            break;
        }
        std::size_t bytes = size - from;
        std::uint32_t character;
        int value = encode_character(*text_as.page(), text + from, bytes, character);
        if (value < 0) RECFLAT_UNLIKELY {
            if (value == -1 && !whole && from + bytes == size) {
                line.end = text_end::given;  // the character goes on past the bytes
                break;
            }
            line.fault = {from, value == -1, character, {}, value == -1 ? bytes : 0};
            std::memcpy(line.fault.bytes, text + from, line.fault.size);
            line.end = text_end::encoding;
            break;
        }
        to[at++] = static_cast<unsigned char>(value);
        from += bytes;
    }
    line.taken = from;
    line.stored = at;
    // A CR just before the LF goes; it is one byte, encoded or not.
    if (line.end == text_end::lf && from > 0 && text[from - 1] == '\r')
        --line.stored;
    return line;
}

// The records of the lines, in a loop that holds the streams' places: at,
// where the next record goes in out's batch, and ready, the end of the
// ready bytes. Every record there is whole; vb's open block, with its true
// length in its descriptor, is not ready until the next record can't join
// it, so that its packing never depends on when the text arrives. With asa,
// each record starts with the print control of its line (controls, in the
// records' encoding): the empty lines before a line are held until it comes,
// and one or two of them fold into its control; a form feed that starts it
// does too.
template <class row, class text_of, bool asa = false>
[[gnu::always_inline]] inline void build_with(build_room& room, input_stream& in, output_stream& out, std::int64_t& line_count,
                                              row records, text_of text_as, const char* page_name,
                                              print_control_bytes controls = {})
{
    constexpr bool blocks = row::kind == layout_kind::vb || row::kind == layout_kind::vbs;
    constexpr bool apart = holds_lines_apart<row>::value;
    constexpr std::size_t control_size = asa ? 1 : 0;  // the bytes of a record before its line's text
    char* at = out.at;
    const char* ready = at;
    char* block = nullptr;  // vb: the open block's descriptor
    std::size_t empty_lines = 0;  // asa: those held
    auto publish = [&] { set_stored(out, at, ready); };
    // After the stream may have moved what is not ready (vb's open block) to
    // the start of its next batch.
    auto take_place = [&] {
        at = out.at;
        ready = out.batch[out.filling] + out.ready;
        if (block)
            block = const_cast<char*>(ready);
    };
    // Where the next record goes: vb's joins the open block, or starts one
    // behind its descriptor.
    auto next_record = [&]() __attribute__((always_inline)) {
        return reinterpret_cast<unsigned char*>(at) + (blocks && !block ? 4 : 0);
    };
    // Places the record whose text_len bytes of text are stored at record +
    // its header.
    auto place_record = [&](unsigned char* record, std::size_t text_len) __attribute__((always_inline)) {
        if constexpr (blocks) {
            std::size_t block_used = block ? static_cast<std::size_t>(at - block) : 0;
            if (block && block_used + 4 + text_len > records.block) {
                // The open block is whole: it is ready, and the record starts
                // the next one.
                std::memmove(record + 4, record, 4 + text_len);
                record += 4;
                ready = at;
                block = nullptr;
            }
            if (!block) {
                block = at;
                block_used = 4;
                at += 4;
            }
            at += vb_layout::put(record, text_len);
            put_big_endian_16(reinterpret_cast<unsigned char*>(block), block_used + 4 + text_len);
            block[2] = block[3] = 0;
        } else {
            at += records.put(record, text_len);
            ready = at;
        }
        // The batch goes on once its ready bytes fill it.
        if (static_cast<std::size_t>(ready - out.batch[out.filling]) >= batch_size) RECFLAT_UNLIKELY {
            publish();
            check_written(ready_up_to(out, ready) ? 0 : -1);
            take_place();
        }
    };
    // asa: empty lines as records of a space's control alone.
    auto put_empty_lines = [&](std::size_t count) {
        for (empty_lines -= count; count > 0; --count) {
            unsigned char* record = next_record();
            record[row::header] = controls.line;
            place_record(record, 1);
        }
    };
    // Stores the line's record, or fails its check. False where the bytes
    // given end inside the line. Built into both of its calls: left to GCC,
    // the AVX2 loop into IBM037 rdw records called it, and took a sixth more
    // instructions.
    auto put_line = [&](const unsigned char* text, std::size_t size, bool whole, line_place line,
                        std::size_t& taken) __attribute__((always_inline)) {
        std::size_t skipped = 0;  // asa: the form feed that its control stands for
        unsigned char control = 0;
        if constexpr (asa) {
            bool empty = text[0] == '\n' || (text[0] == '\r' && size > 1 && text[1] == '\n');
            if (!whole && size == 1 && (text[0] == '\r' || text[0] == '\f'))
                return false;  // whether the line is empty, or all of it the form feed, comes next
            if (empty) {
                // Every record holds a control alone: vb's smallest block
                // is refused with --asa.
                ++empty_lines;
                taken = text[0] == '\r';
                return true;
            }
            bool new_page = text[0] == '\f';
            // More than two empty lines before a line, or any before a new
            // page, go first as records of their own; the line's record
            // follows in the same call, its LF in the bytes given.
            std::size_t alone = new_page ? empty_lines : empty_lines > 2 ? empty_lines - 2 : 0;
            if (alone > 0) {
                if (!whole && !std::memchr(text, '\n', size))
                    return false;
                put_empty_lines(alone);
            }
            control = new_page            ? controls.new_page
                      : empty_lines == 0 ? controls.line
                      : empty_lines == 1 ? controls.after_one
                                         : controls.after_two;
            skipped = new_page;
        }
        text += skipped;
        size -= skipped;
        unsigned char* record = next_record();
        // A gathered line of a layout that holds long lines is built apart,
        // at built, as it may not fit in the batch; any other in its place.
        bool held = apart && whole;
        unsigned char* built =
            held ? held_line(room, row::header + control_size) - row::header - control_size : record;
        stored_text stored = store_text(text_as, built + row::header + control_size, text, size, whole,
                                        held ? longest_held : longest_text);
        // A line that fails a check leaves the records of every line before
        // it: the empty ones held too.
        auto before_failing = [&] {
            if constexpr (asa)
                put_empty_lines(empty_lines);
            publish();
        };
        if (stored.end != text_end::lf) RECFLAT_UNLIKELY {
            // A line is checked whole: one that goes on past the bytes given
            // is gathered first, so that a read that fails inside it fails
            // there, wherever the reads end; and so is one too long to store
            // in the batch, where the layout holds long lines.
            if (!whole && (stored.end == text_end::given || (apart && stored.end == text_end::too_long) ||
                           !std::memchr(text + stored.taken, '\n', size - stored.taken)))
                return false;
            if (stored.end == text_end::nul) {
                before_failing();
                fail_nul(line, line.at + static_cast<std::int64_t>(skipped + stored.fault.at));
            }
            if (stored.end == text_end::encoding) {
                before_failing();
                stored.fault.at += skipped;
                fail_encoding(stored.fault, line, page_name);
            }
        }
        std::size_t text_len = control_size + stored.stored;
        // A line too long for its record fails here, the records before it
        // whole in the stream.
        if (!records.holds(text_len)) RECFLAT_UNLIKELY {
            before_failing();
            records.check_line(text_len, line);
        }
        // A character that a page encodes into its newline would end the
        // line's record early: bytes and ISO-8859-1 stop at an LF first.
        if constexpr (row::kind == layout_kind::lines)
            if (text_of::encodes && std::memchr(built, records.newline(), text_len)) RECFLAT_UNLIKELY {
                before_failing();
                check_no_newline(text, stored.taken, line, page_name);
            }
        // Nor can a lines record end in a CR (0D in every page): the CR just
        // before a newline is the line end's. It is the byte before the CR
        // that went before the line's LF, or the last of a last line.
        if constexpr (row::kind == layout_kind::lines)
            if (text_len > control_size && built[row::header + text_len - 1] == 0x0D) RECFLAT_UNLIKELY {
                before_failing();
                std::size_t cr_at = stored.taken - (stored.end == text_end::lf ? 2 : 1);
                fail_cr_at_end(line, line.at + static_cast<std::int64_t>(skipped + cr_at));
            }
        taken = skipped + stored.taken;
        if constexpr (asa) {
            built[row::header] = control;
            empty_lines = 0;
        }
        if constexpr (apart && !blocks) {
            if (held && text_len > longest_text) {
                // A record longer than a batch holds goes to the file alone,
                // its header first.
                publish();
                std::size_t record_size = records.put(built, text_len);
                const char* whole_record = reinterpret_cast<const char*>(built);
                check_written(start_long_unit(out) && write_long_part(out, whole_record, record_size) ? 0 : -1);
                take_place();
                return true;
            }
        }
        if constexpr (apart && blocks) {
            if (text_len + 8 > records.block) {
                // Only a line that no block holds whole spans blocks: its
                // first segment joins the open block where a descriptor and
                // a byte fit there, and the spanned record goes to the file
                // whole, with the open block, after the records before it.
                std::size_t used = block ? static_cast<std::size_t>(at - block) : 0;
                const unsigned char* open_block = nullptr;
                if (block && records.block - used >= 5) {
                    open_block = reinterpret_cast<const unsigned char*>(block);
                    at = block;
                }
                ready = at;
                publish();
                bool written = write_spanned(room, out, open_block, used, built + row::header, text_len, records.block);
                check_written(written ? 0 : -1);
                block = nullptr;
                take_place();
                return true;
            }
        }
        if (apart && held)
            std::memcpy(record + row::header, built + row::header, text_len);
        place_record(record, text_len);
        return true;
    };

    for (;;) {
        const unsigned char* next = in.next;
        const unsigned char* end = in.end;
        // The lines that lie whole in what was read.
        std::int64_t lines = 0;
        for (std::size_t taken; next < end; next += taken + 1, ++lines)
            if (!put_line(next, static_cast<std::size_t>(end - next), false,
                          {line_count + lines + 1, in.bytes_read - (end - next)}, taken))
                break;
        line_count += lines;
        in.next = next;
        // A line that lies across reads, or the last without an LF: gathered
        // while more is read, with every record before it ready, as the
        // stream may send them on while it waits.
        line_place line = {line_count + 1, read_offset(in)};
        publish();
        const unsigned char* gathered;
        std::size_t size = gather_line(room, in, gathered, apart);
        take_place();
        if (size == 0) {
            // The text ends after its last LF; asa's empty lines at its end
            // are records of their own.
            if constexpr (asa) {
                put_empty_lines(empty_lines);
                publish();
            }
            return;
        }
        std::size_t taken;
        put_line(gathered, size, true, line, taken);
        ++line_count;
        publish();
    }
}

// Any layout and encoding.
template <class kernels, bool asa = false>
[[gnu::always_inline]] inline void build_any_layout(build_room& room, input_stream& in, output_stream& out,
                                                    std::int64_t& line_count, const record_layout& layout,
                                                    const code_page* page)
{
    cut_to_records_when_failing(room, out, layout);
    with_layout(layout, [&](auto records) {
        using row = decltype(records);
        constexpr bool nuls_stop = !row::keeps_nuls;
        if (!page)
            return build_with<row, bytes_back<kernels, nuls_stop>, asa>(
                room, in, out, line_count, records, {}, nullptr,
                asa ? print_control_bytes_of(nullptr) : print_control_bytes{});
        const page_encoding& encoding = page_encoding_of(*page, room.encoding);
        if constexpr (row::kind == layout_kind::fixed)
            records.space = static_cast<unsigned char>(encoding.byte_of[0x20]);
        build_with<row, into_page<kernels, nuls_stop>, asa>(
            room, in, out, line_count, records, {encoding}, page->name,
            asa ? print_control_bytes_of(&encoding) : print_control_bytes{});
    });
}

}  // namespace recflat

#endif
