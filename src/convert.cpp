#include "convert.h"

#include "convert_loop.h"

#ifdef RECFLAT_WITH_AVX2
// Chosen once, as recflat starts: the AVX2 loop where the processor has it.
#ifdef RECFLAT_AVX2_REQUIRED
static const bool convert_in_avx2 = true;
#else
static const bool convert_in_avx2 = avx2_available();
#endif
#endif

// The portable scan's loop is built with all that it calls inside it: left to
// GCC, whose choices for it follow the size of run around it, it took 2% more
// instructions per byte. SSE2's takes 1% more built so, and is left as it is.
#ifdef RECFLAT_SSE2_SCAN
#define RECFLAT_WHOLE_LOOP
#else
#define RECFLAT_WHOLE_LOOP [[gnu::flatten]]
#endif

RECFLAT_WHOLE_LOOP void convert(input_stream& in, text_stream& out, std::int64_t& line_count)
{
#ifdef RECFLAT_WITH_AVX2
    if (convert_in_avx2)
        return avx2_scan::convert(in, out, line_count);
#endif
    convert_with<copy_short>(in, out, line_count);
}
