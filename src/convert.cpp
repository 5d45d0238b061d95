#include "convert.h"

#include "build_loop.h"
#include "flatten_loop.h"

#ifdef RECFLAT_WITH_AVX2
// The C library's header is C with GCC's extensions: clang's C++ takes no _Bool.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#endif

namespace recflat {

#ifdef RECFLAT_WITH_AVX2

bool avx2_available()
{
#ifdef CPU_FEATURE_ACTIVE
    // As the C library found it when the process started: asking the
    // processor again would take a string of CPUID instructions at each
    // start, and in a virtual machine each is a trap to the hypervisor.
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    return __builtin_cpu_supports("avx2");
#endif
}

bool avx512_available()
{
#ifdef CPU_FEATURE_ACTIVE
    return CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512_VBMI) && CPU_FEATURE_ACTIVE(AVX512_VBMI2) &&
           CPU_FEATURE_ACTIVE(BMI2);
#else
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
#endif
}

// Chosen once, as recflat starts: the AVX2 loop where the processor has it,
// and for decoded text and the way back AVX-512's where it has that too.
#ifdef RECFLAT_AVX2_REQUIRED
static const bool convert_in_avx2 = true;
#else
static const bool convert_in_avx2 = avx2_available();
#endif
static const bool in_avx512 = convert_in_avx2 && avx512_available();
#endif

const char* scan_missing()
{
#ifdef RECFLAT_AVX2_REQUIRED
    if (!avx2_available())
        return "AVX2";
#endif
    return nullptr;
}

// be16's records as bytes, the loop that most runs take. Seen from outside
// the file, though no other file calls it: a static one GCC built with 2% more
// instructions per byte for the portable scan. Built apart from its caller:
// inside the program's run, its registers followed whatever else the run
// grew (the way back's call took SSE2's loop to 1.1% more instructions).
// Left to GCC as it is: built with all it calls inside it (flatten), the
// portable scan's loop took 2.8% more instructions per byte once the streams
// were a conversion's, no longer at fixed places.
[[gnu::noinline]] void convert_bytes(input_stream& in, text_lines& out, std::int64_t& line_count)
{
    convert_be16<copy_short>(in, out, line_count);
}

// The scan of any length, as a short copy: GCC builds the short copy into
// be16's loop only while that loop alone calls it.
[[gnu::noinline]] static void convert_other(input_stream& in, text_lines& out, std::int64_t& line_count,
                                            const record_layout& layout, const code_page* page)
{
    convert_any_layout<copy_plain, decode_short_words>(in, out, line_count, layout, page);
}

[[gnu::noinline]] static void convert_controlled_records(input_stream& in, text_lines& out,
                                                         std::int64_t& line_count, const record_layout& layout,
                                                         const code_page* page)
{
    with_layout(layout, [&](auto records) { convert_controlled(in, out, line_count, records, page); });
}

void convert(input_stream& in, text_lines& out, std::int64_t& line_count,
             const record_layout& layout, const code_page* page)
{
    if (layout.asa)
        return convert_controlled_records(in, out, line_count, layout, page);
    bool bytes = layout.kind == layout_kind::be16 && !page;
#ifdef RECFLAT_WITH_AVX2
    if (page && in_avx512)
        return avx512_scan::convert_decoded(in, out, line_count, layout, page);
    if (convert_in_avx2)
        return bytes ? avx2_scan::convert(in, out, line_count)
                     : avx2_scan::convert_other(in, out, line_count, layout, page);
#endif
    if (bytes)
        return convert_bytes(in, out, line_count);
    convert_other(in, out, line_count, layout, page);
}

// The way back's kernels of the build: its scans, and the encoder a byte at a
// time (SSE2 has no lookup of bytes in a vector).
struct build_kernels {
    static std::size_t copy_text(char* to, const char* text, std::size_t limit)
    {
        return copy_plain(to, text, limit);
    }
    static std::size_t copy_to_lf(char* to, const char* text, std::size_t limit)
    {
#ifdef RECFLAT_SSE2_SCAN
        return copy_to_lf_sse2(to, text, limit);
#else
        const void* lf = std::memchr(text, '\n', limit);
        std::size_t plain = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text) : limit;
        std::memcpy(to, text, plain);
        return plain;
#endif
    }
    template <bool nuls_stop>
    struct encoder {
        const page_encoding& page;
        std::size_t encode(char* to, const char* text, std::size_t limit, std::size_t& stored) const
        {
            return stored = encode_ascii_bytes<nuls_stop>(to, text, limit, page);
        }
    };
};

[[gnu::noinline]] static void build_records(build_room& room, input_stream& in, output_stream& out, std::int64_t& line_count,
                                            const record_layout& layout, const code_page* page)
{
    build_any_layout<build_kernels>(room, in, out, line_count, layout, page);
}

// Lines into records behind a print control (--asa): the build's kernels
// alone, as they have no speed to keep.
[[gnu::noinline]] static void build_controlled_records(build_room& room, input_stream& in, output_stream& out,
                                                       std::int64_t& line_count, const record_layout& layout,
                                                       const code_page* page)
{
    build_any_layout<build_kernels, true>(room, in, out, line_count, layout, page);
}

void convert_to_records(build_room& room, input_stream& in, output_stream& out, std::int64_t& line_count,
                        const record_layout& layout, const code_page* page)
{
    if (layout.asa)
        return build_controlled_records(room, in, out, line_count, layout, page);
#ifdef RECFLAT_WITH_AVX2
    if (in_avx512)
        return avx512_scan::convert_to_records(room, in, out, line_count, layout, page);
    if (convert_in_avx2)
        return avx2_scan::convert_to_records(room, in, out, line_count, layout, page);
#endif
    build_records(room, in, out, line_count, layout, page);
}

}  // namespace recflat
