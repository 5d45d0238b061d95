#include "convert.h"

#include "flatten_loop.h"

#ifdef RECFLAT_WITH_AVX2
// The C library's header is C with GCC's extensions: clang's C++ takes no _Bool.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif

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

// Chosen once, as recflat starts: the AVX2 loop where the processor has it.
#ifdef RECFLAT_AVX2_REQUIRED
static const bool convert_in_avx2 = true;
#else
static const bool convert_in_avx2 = avx2_available();
#endif
#endif

const char* scan_missing()
{
#ifdef RECFLAT_AVX2_REQUIRED
    if (!avx2_available())
        return "AVX2";
#endif
    return nullptr;
}

// The portable scan's loop is built with all that it calls inside it: left to
// GCC, whose choices for it follow the size of run around it, it took 2% more
// instructions per byte. SSE2's takes 1% more built so, and is left as it is.
#ifdef RECFLAT_SSE2_SCAN
#define RECFLAT_WHOLE_LOOP
#else
#define RECFLAT_WHOLE_LOOP [[gnu::flatten]]
#endif

// be16's records as bytes, the loop that most runs take. Seen from outside
// the file, though no other file calls it: a static one GCC built with 2% more
// instructions per byte for the portable scan.
RECFLAT_WHOLE_LOOP void convert_bytes(input_stream& in, text_lines& out, std::int64_t& line_count)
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

void convert(input_stream& in, text_lines& out, std::int64_t& line_count,
             const record_layout& layout, const code_page* page)
{
    bool bytes = layout.kind == layout_kind::be16 && !page;
#ifdef RECFLAT_WITH_AVX2
    if (convert_in_avx2)
        return bytes ? avx2_scan::convert(in, out, line_count)
                     : avx2_scan::convert_other(in, out, line_count, layout, page);
#endif
    if (bytes)
        return convert_bytes(in, out, line_count);
    convert_other(in, out, line_count, layout, page);
}
