// The library's calls, in C: each runs a conversion of its own, so that
// calls on several threads go side by side.
#include "recflat.h"

#include <cstring>
#include <initializer_list>

#include "conversion.h"
#include "encodings.h"
#include "layout.h"

using namespace recflat;

namespace {

// Words into the failure's reason, cut to fit.
void say(recflat_failure* failure, const char* first, const char* second = "")
{
    if (!failure)
        return;
    std::size_t size = 0;
    for (const char* words : {first, second})
        for (; *words && size + 1 < sizeof failure->reason; ++words)
            failure->reason[size++] = *words;
    failure->reason[size] = '\0';
}

int fail(recflat_failure* failure, int code, const char* first = "", const char* second = "")
{
    if (failure) {
        *failure = {};
        failure->code = code;
        failure->offset = -1;
        say(failure, first, second);
    }
    return code;
}

// The options as the conversion takes them, or false with the words of the
// one at fault.
bool read_options(const recflat_options& options, conversion& run, recflat_failure* failure)
{
    const char* layout = options.layout ? options.layout : "be16";
    const char* encoding = options.encoding ? options.encoding : "bytes";
    if (!layout_named(layout, run.layout))
        return fail(failure, RECFLAT_BAD_OPTIONS, "no layout: ", layout), false;
    if (!encoding_named(encoding, run.page))
        return fail(failure, RECFLAT_BAD_OPTIONS, "no encoding: ", encoding), false;
    bool blocks = run.layout.kind == layout_kind::vb || run.layout.kind == layout_kind::vbs;
    // A block of 8 holds an empty record alone, and every record has a print
    // control.
    std::size_t least = options.asa ? 9 : 8;
    if (options.to_records && blocks && (options.block < least || options.block > 32760))
        return fail(failure, RECFLAT_BAD_OPTIONS, options.asa ? "no block size: 9 to 32760 with asa"
                                                              : "no block size: 8 to 32760"), false;
    run.layout.block = blocks ? options.block : 32760;
    run.layout.asa = options.asa != 0;
    run.layout.newline = newline_of(run.page);
    run.to_records = options.to_records != 0;
    run.cached = options.sync == 0;
    run.progress = options.progress;
    run.progress_context = options.progress_context;
    return true;
}

}  // namespace

void recflat_options_init(recflat_options* options)
{
    *options = {};
    options->size = sizeof *options;
    options->layout = "be16";
    options->encoding = "bytes";
    options->block = 32760;
    options->sync = 1;
}

int recflat_convert_files(const recflat_options* given, const recflat_file* in, const recflat_file* out,
                          int64_t* lines, recflat_failure* failure)
{
    if (lines)
        *lines = 0;
    // A caller built with a shorter struct has the defaults past its end.
    recflat_options options;
    recflat_options_init(&options);
    if (given) {
        if (given->size < offsetof(recflat_options, progress) || given->size > sizeof options)
            return fail(failure, RECFLAT_BAD_OPTIONS, "options of an unknown size");
        std::memcpy(&options, given, given->size);
    }
    // Each file is one of the three kinds.
    auto kind_of = [](const recflat_file* file, bool reads) {
        if (!file)
            return 0;
        bool calls = reads ? file->read != nullptr : file->write != nullptr;
        return (file->path != nullptr) + (file->handle >= 0) + calls;
    };
    if (kind_of(in, true) != 1 || kind_of(out, false) != 1)
        return fail(failure, RECFLAT_BAD_OPTIONS, "a file is no one of a path, a descriptor or calls");
    conversion* run = new_conversion(in->path, out->path);
    if (!run)
        return fail(failure, RECFLAT_NO_MEMORY, "no memory for the conversion");
    if (!read_options(options, *run, failure)) {
        free_conversion(run);
        return RECFLAT_BAD_OPTIONS;
    }
    run->subject.to_records = run->to_records;
    run->subject.asa = run->layout.asa;
    run->subject.in_name = in->name ? in->name : "the input";
    run->subject.out_name = out->name ? out->name : "the output";
    reading_calls reads = {in->read, in->context};
    writing_calls writes = {out->write, out->context};
    if (!in->path) {
        run->in.borrowed = in->handle >= 0;
        run->in.file = static_cast<int>(in->handle);
        run->in.calls = in->read ? &reads : nullptr;
    }
    if (!out->path) {
        run->out.stream.borrowed = out->handle >= 0;
        run->out.stream.file = static_cast<int>(out->handle);
        run->out.stream.calls = out->write ? &writes : nullptr;
    }
    struct cancelling {
        int (*cancel)(void*);
        void* context;
    } cancel = {options.cancel, options.cancel_context};
    if (cancel.cancel) {
        run->cancel = [](void* context) {
            auto& asked = *static_cast<cancelling*>(context);
            return asked.cancel(asked.context) != 0;
        };
        run->cancel_context = &cancel;
    }
    bool converted = run_checked(*run, [&](conversion& run) {
        open_step(run, in->path, out->path);
        convert_step(run, out->path);
    });
    if (lines)
        *lines = run->line_count;
    int code = RECFLAT_OK;
    if (!converted) {
        const run_failure& failed = run->failed;
        code = failed.check == cancelled_check ? RECFLAT_CANCELLED : RECFLAT_CHECK_FAILED;
        if (failure) {
            *failure = {};
            failure->code = code;
            failure->check = failed.check;
            failure->source = failed.source;
            failure->line = failed.line;
            failure->offset = failed.offset;
            failure->error = failed.error;
            std::size_t size = failed.reason_size < sizeof failure->reason - 1 ? failed.reason_size
                                                                             : sizeof failure->reason - 1;
            for (std::size_t at = 0; at < size; ++at)
                failure->reason[at] = static_cast<char>(failed.reason[at]);
        }
    }
    free_conversion(run);
    return code;
}

int recflat_convert(const recflat_options* options, const char* in_path, const char* out_path, int64_t* lines,
                    recflat_failure* failure)
{
    if (!in_path || !out_path) {
        if (lines)
            *lines = 0;
        return fail(failure, RECFLAT_BAD_OPTIONS, "a file's name is missing");
    }
    recflat_file in = {in_path, -1, nullptr, nullptr, nullptr, nullptr};
    recflat_file out = {out_path, -1, nullptr, nullptr, nullptr, nullptr};
    return recflat_convert_files(options, &in, &out, lines, failure);
}

const char* recflat_version(void)
{
    return RECFLAT_VERSION_STRING;
}

const char* recflat_strerror(int code)
{
    switch (code) {
    case RECFLAT_OK:
        return "converted";
    case RECFLAT_BAD_OPTIONS:
        return "an option or a file's name that no conversion takes";
    case RECFLAT_CHECK_FAILED:
        return "a check failed";
    case RECFLAT_NO_MEMORY:
        return "no memory for the conversion";
    case RECFLAT_CANCELLED:
        return "cancelled";
    default:
        return "no code of recflat's";
    }
}
