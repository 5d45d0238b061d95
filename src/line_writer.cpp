#include "line_writer.h"

#include "check.h"
#include "record_reader.h"

static void check_written(int result)
{
    CHECK(result >= 0, "result >= 0");
}

void write_line(text_stream& out, const record_text& record)
{
    // A NUL inside the text ends the line there, as in any C string.
    check_written(put_line(out, record.text, record.text_len));
}

template <short_copier copy>
[[gnu::always_inline]] inline std::int64_t short_lines(input_stream& in, text_stream& out)
{
    const unsigned char* next = in.next;
    const unsigned char* end = in.end;
    stream_place place = out.place;
    std::int64_t lines = 0;
    // A record that starts this far before the end of what was read lies
    // whole there if its line is short; and a short record passes every check.
    constexpr std::size_t short_record_reach = 2 + short_copy;
    if (static_cast<std::size_t>(end - next) < short_record_reach)
        return 0;
    for (const unsigned char* last = end - short_record_reach; next <= last;) {
        std::size_t text_len = text_len_at(next);
        // A length of 0 ends the data.
        if (text_len == 0 || text_len >= short_copy)
            break;
        const char* text = reinterpret_cast<const char*>(next + 2);
        check_written(put_short_line<copy>(out, place, text, text_len));
        next += 2 + padded(text_len);
        ++lines;
    }
    in.next = next;
    out.place = place;
    return lines;
}

#ifdef RECFLAT_AVX2
// The same loop, with all it calls compiled into it for AVX2: so the AVX2 short
// copy is inlined here as the build's is in the loop above.
[[gnu::target("avx2"), gnu::flatten]] static std::int64_t short_lines_avx2(input_stream& in,
                                                                           text_stream& out)
{
    return short_lines<copy_short_avx2>(in, out);
}
#endif

std::int64_t write_short_lines(input_stream& in, text_stream& out)
{
#ifdef RECFLAT_AVX2
    if (avx2_available())
        return short_lines_avx2(in, out);
#endif
    return short_lines<copy_short>(in, out);
}

void write_whole_blocks(text_stream& out)
{
    // After a failed write the blocks are lost; trying again could only fail.
    if (out.open && !write_failed(out))
        check_written(pass_whole_blocks(out));
    if (out.open && !write_failed(out))
        check_written(finish_writes(out));
}

void wait_for_records(text_stream& out, int record_file)
{
    // The next write would fail: it fails now.
    check_written(wait_for_input(record_file, out.file) ? 0 : -1);
}
