#include "conversion.h"

#include <new>

#include "convert.h"
#include "files.h"
#include "guess.h"

namespace recflat {

thread_local check_trial* trial;

const char cancelled_check[] = "cancelled";

void report_failed_check(const char* text, const char* file, int line)
{
    check_trial* back = trial;
    // The failed call's error, before anything else can change it.
    back->error = system_error();
    back->failed = text;
    back->file = file;
    back->line = line;
    std::longjmp(back->back, 1);
}

conversion* new_conversion(const path_char* in_path, const path_char* out_path)
{
    // Pages of its own, which the system gives as they are first touched:
    // the buffers a run doesn't use cost nothing, and each run's are new.
    // Pages are aligned as the vectors' tables in it are.
    static_assert(alignof(conversion) <= 4096, "a conversion lies at a page's start");
    void* storage = zeroed_pages(sizeof(conversion));
    if (!storage)
        return nullptr;
    auto* run = new (storage) conversion;
    run->subject = {in_path, out_path, &run->in, &run->out.stream, &run->opened, false};
    run->failed.offset = -1;
    return run;
}

void free_conversion(conversion* run)
{
    if (!run)
        return;
    if (run->in.open)
        close_input(run->in);
    if (run->out.stream.open)
        close_output_unwritten(run->out.stream);
    run->~conversion();
    free_pages(run, sizeof(conversion));
}

bool run_checked(conversion& run, void (*step)(conversion& run, void* context), void* context)
{
    check_trial back;
    back.before = trial;
    trial = &back;
    // How far the ending of a failed run has come, so that a check that fails
    // in it goes on from there.
    volatile int ending = 0;
    if (setjmp(back.back) == 0) {
        step(run, context);
        trial = back.before;
        return true;
    }
    output_stream& out = run.out.stream;
    if (ending <= 1)
        run.failed = {back.failed, back.file, back.line, back.error, -1, {}, 0};
    // The text file is left as a stream that writes each 4,096-byte block as
    // it fills would leave it: the ready bytes, the whole blocks, reach the
    // file, the rest is lost. Should they fail to, that failure is the one
    // kept, as it would have come first; the stream, failed by then, writes
    // nothing more.
    if (ending == 0) {
        ending = 1;
        if (out.open) {
            ready_if_whole(out);
            write_ready(out);
        }
    }
    if (ending <= 1) {
        ending = 2;
        explain(run.subject, run.failed);
    }
    if (ending <= 2) {
        ending = 3;
        if (out.open)
            close_output_unwritten(out);
        if (run.in.open)
            close_input(run.in);
    }
    trial = back.before;
    return false;
}

void open_step(conversion& run, const path_char* in_path, const path_char* out_path)
{
    open_files(run.in, in_path, run.out.stream, out_path, run.opened);
    if (run.cached)
        run.out.stream.to_device = false;
    // The text of a record file larger than one read goes through every batch.
    if (run.in.size > static_cast<std::int64_t>(read_size))
        use_large_pages(run.out.stream);
}

void convert_step(conversion& run, const path_char* out_path)
{
    input_stream& in = run.in;
    output_stream& out = run.out.stream;
    in.hooks_context = &run;
    in.after_read = [](void* context) {
        auto& run = *static_cast<conversion*>(context);
        if (run.progress)
            run.progress(run.progress_context, run.in.bytes_read, run.line_count);
        if (run.cancel && run.cancel(run.cancel_context))
            report_failed_check(cancelled_check, __FILE__, __LINE__);
    };
    // Before recflat waits for more records, the lines so far are in the
    // file, or their failed write is reported, and the progress is told.
    // While it waits, a text pipe whose reader has gone ends the wait: the
    // next write would fail, and it fails now. A run that may be cancelled
    // is asked again every quarter of a second of the wait.
    in.before_waiting = [](void* context) {
        auto& run = *static_cast<conversion*>(context);
        write_ready(run.out.stream);
        if (run.progress)
            run.progress(run.progress_context, run.in.bytes_read, run.line_count);
        for (bool timed_out = true; timed_out;) {
            if (run.cancel && run.cancel(run.cancel_context))
                report_failed_check(cancelled_check, __FILE__, __LINE__);
            check_written(wait_for_input(run.in.file, run.out.stream.file, run.cancel ? 250 : -1, &timed_out) ? 0
                                                                                                             : -1);
        }
    };
    if (run.to_records)
        convert_to_records(run.room, in, out, run.line_count, run.layout, run.page);
    else
        convert(in, run.out, run.line_count, run.layout, run.page);
    // The last lines reach the disk only now: a failure here is no success.
    write_ready(out);
    // A file reported done is on the device, and so is its name.
    bool new_name = out.created && out.to_device;
    CHECK(close_output(out) == 0 && (!new_name || flush_folder_of(out_path)), "fclose(out) == 0");
}

}  // namespace recflat
