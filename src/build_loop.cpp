#include "build_loop.h"

#include <cstring>

#include "check.h"
#include "encodings.h"
#include "records.h"

// in is the text file here: about::record_file names it.
const check_words words_of_line_checks[] = {
    {"memchr(line, 0, len) == NULL", "line {line} of ", about::record_file,
     " holds a NUL at byte {at}, where a be16 record's line would end", cause::none, wording::line_fault},
    {"utf8_valid", "line {line} of ", about::record_file, " holds bytes that are no UTF-8 at byte {at}: {bytes}",
     cause::none, wording::line_fault},
    {"in_code_page", "line {line} of ", about::record_file, " holds {character} at byte {at}, which {page} has no byte for",
     cause::none, wording::line_fault},
    {},
};

// The longest text of any layout's record: a line's text is encoded up to
// one byte past it, which is then too long for every layout.
constexpr std::size_t longest_text = 65535;

// A line that lies across reads is gathered here, up to the most bytes of
// UTF-8 that the longest text takes and a CR; a longer line fails a check in
// what is gathered of it.
constexpr std::size_t gather_size = most_utf8_per_byte * (longest_text + 1) + 1;
static unsigned char gathered[gather_size + scan_padding];

// A line's text as a record holds it: its bytes, or encoded into a page.
// Returns its bytes in the record, longest_text + 1 for a longer one, or -1
// for one that can't be encoded, with the fault.
struct bytes_back {
    std::ptrdiff_t operator()(const unsigned char* text, std::size_t size, unsigned char* to, encode_fault&) const
    {
        if (size > longest_text)
            return longest_text + 1;
        std::memcpy(to, text, size);
        return static_cast<std::ptrdiff_t>(size);
    }
};
struct into_page {
    const page_encoding& page;
    std::ptrdiff_t operator()(const unsigned char* text, std::size_t size, unsigned char* to,
                              encode_fault& fault) const
    {
        return encode(page, text, size, to, longest_text, fault);
    }
};

static void fail_encoding(const encode_fault& fault, const line_place& line, const char* page)
{
    line_fault faulty = {line, line.at + static_cast<std::int64_t>(fault.at), 0, {}, fault.size, fault.character, page};
    std::memcpy(faulty.bytes, fault.bytes, sizeof faulty.bytes);
    CHECK(!fault.not_utf8 || line_faulted(faulty), "utf8_valid");
    CHECK(line_faulted(faulty), "in_code_page");
}

static void check_no_nul(const unsigned char* text, std::size_t size, const line_place& line)
{
    const void* nul = std::memchr(text, 0, size);
    auto at = line.at + (static_cast<const unsigned char*>(nul) - text);
    CHECK(nul == NULL || line_faulted({line, at, 0, {}, 0, 0, nullptr}), "memchr(line, 0, len) == NULL");
}

// The bytes of whole records at the start of size bytes that begin with
// one, by their headers as the writer put them.
static std::size_t whole_records(const void* units, const char* bytes, std::size_t size)
{
    const auto& layout = *static_cast<const record_layout*>(units);
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t whole = 0;
    for (;;) {
        std::size_t unit = layout.record_size;
        std::size_t header = layout.kind == layout_kind::fixed ? 0 : 2;
        if (size - whole < header)
            return whole;
        if (layout.kind == layout_kind::be16)
            unit = 2 + padded(big_endian_16(at + whole));
        else if (layout.kind == layout_kind::le16)
            unit = 2 + padded(le16_count(at + whole));
        else if (layout.kind != layout_kind::fixed)
            unit = big_endian_16(at + whole);  // rdw's record descriptor, vb's block descriptor
        if (unit == 0 || size - whole < unit)
            return whole;
        whole += unit;
    }
}

// The records of the lines, in a loop that holds the streams' places: at,
// where the next record goes in out's batch, and ready, the end of the
// ready bytes. Every record there is whole; vb's open block, with its true
// length in its descriptor, is not ready until the next record can't join
// it, so that its packing never depends on when the text arrives.
template <class row, class text_of>
static void write_records(input_stream& in, output_stream& out, std::int64_t& line_count, row records,
                          text_of encoded, const char* page_name)
{
    constexpr bool blocks = row::kind == layout_kind::vb;
    char* at = out.at;
    const char* ready = at;
    char* block = nullptr;  // vb: the open block's descriptor
    auto publish = [&] { set_stored(out, at, ready); };
    // The batch goes on once its ready bytes fill it: the stream may move
    // the rest, vb's open block, to the start of the next.
    auto pass_full_batch = [&] {
        if (static_cast<std::size_t>(ready - out.batch[out.filling]) < batch_size)
            return;
        publish();
        check_written(ready_up_to(out, ready) ? 0 : -1);
        at = out.at;
        ready = out.batch[out.filling] + out.ready;
        if (block)
            block = const_cast<char*>(ready);
    };
    auto put_line = [&](const unsigned char* text, std::size_t size, const line_place& line) {
        if (size > 0 && text[size - 1] == '\r')
            --size;
        if (!row::keeps_nuls && std::memchr(text, 0, size)) RECFLAT_UNLIKELY {
            publish();
            check_no_nul(text, size, line);
        }
        // vb's record joins the open block, or starts one behind its descriptor.
        std::size_t before = blocks && !block ? 4 : 0;
        auto* record = reinterpret_cast<unsigned char*>(at) + before;
        encode_fault fault;
        std::ptrdiff_t len = encoded(text, size, record + row::header, fault);
        if (len < 0) RECFLAT_UNLIKELY {
            publish();
            fail_encoding(fault, line, page_name);
        }
        auto text_len = static_cast<std::size_t>(len);
        // A line too long for a record fails there, and the records before
        // it, the open block's too, are what the file is left with.
        publish();
        records.check_line(text_len, line);
        if constexpr (blocks) {
            std::size_t block_used = block ? static_cast<std::size_t>(at - block) : 0;
            if (block && block_used + 4 + text_len > records.block) {
                // The open block is whole: it is ready, and the record starts the
                // next one.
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
            at += row::put(record, text_len);
            put_big_endian_16(reinterpret_cast<unsigned char*>(block), block_used + 4 + text_len);
            block[2] = block[3] = 0;
        } else {
            at += records.put(record, text_len);
            ready = at;
        }
        pass_full_batch();
    };

    for (;;) {
        const unsigned char* next = in.next;
        const unsigned char* end = in.end;
        // The lines that lie whole in what was read.
        std::int64_t lines = 0;
        while (const void* lf = std::memchr(next, '\n', static_cast<std::size_t>(end - next))) {
            auto size = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - next);
            put_line(next, size, {line_count + lines + 1, in.bytes_read - (end - next)});
            ++lines;
            next += size + 1;
        }
        line_count += lines;
        // A line that lies across reads, or the last without an LF: gathered
        // while more is read, with every record before it ready, as the
        // stream may send them on while it waits.
        line_place line = {line_count + 1, in.bytes_read - (end - next)};
        auto gathered_size = static_cast<std::size_t>(end - next);
        std::memcpy(gathered, next, gathered_size);
        in.next = end;
        publish();
        bool ends_at_lf = false;
        while (!ends_at_lf && gathered_size < gather_size && more_to_read(in)) {
            const void* lf = std::memchr(in.next, '\n', static_cast<std::size_t>(in.end - in.next));
            auto size = static_cast<std::size_t>((lf ? static_cast<const unsigned char*>(lf) : in.end) - in.next);
            std::size_t kept = size < gather_size - gathered_size ? size : gather_size - gathered_size;
            std::memcpy(gathered + gathered_size, in.next, kept);
            gathered_size += kept;
            in.next += kept;
            ends_at_lf = lf && kept == size;
            if (ends_at_lf)
                ++in.next;
        }
        at = out.at;
        ready = out.batch[out.filling] + out.ready;
        if (block)
            block = const_cast<char*>(ready);
        // A read that failed fails its check here, not as the line's end.
        bool text_ends = !ends_at_lf && gathered_size < gather_size && data_ends(in);
        if (text_ends && gathered_size == 0)
            return;
        put_line(gathered, gathered_size, line);
        ++line_count;
        publish();
    }
}

void convert_to_records(input_stream& in, output_stream& out, std::int64_t& line_count,
                        const record_layout& layout, const code_page* page)
{
    static record_layout units;
    units = layout;
    out.whole_part = whole_records;
    out.units = &units;
    with_layout(layout, [&](auto records) {
        if (!page)
            return write_records(in, out, line_count, records, bytes_back{}, nullptr);
        const page_encoding& encoding = page_encoding_of(*page);
        if constexpr (decltype(records)::kind == layout_kind::fixed)
            records.space = static_cast<unsigned char>(encoding.byte_of[' ']);
        write_records(in, out, line_count, records, into_page{encoding}, page->name);
    });
}
