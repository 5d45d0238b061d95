// The library's calls, in C: each runs a conversion of its own, so that
// calls on several threads go side by side.
#include "recflat.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "conversion.h"
#include "encodings.h"
#include "guess.h"
#include "layout.h"

using namespace recflat;

namespace {

// Words into the failure's reason, cut to fit.
void say(recflat_failure* failure, const char* first, const char* second = "")
{
    // The caller may pass no failure to fill.
    if (!failure)
        return;
    // The two strings run on as one. size + 1 keeps the last byte for the NUL, so the loop for
    // second adds nothing once first has filled the reason.
    std::size_t size = 0;
    for (const char* words : {first, second})
        for (; *words && size + 1 < sizeof failure->reason; ++words)
            failure->reason[size++] = *words;
    failure->reason[size] = '\0';
}

// Clears the whole struct first, so nothing of an earlier call's failure stays in it, and hands
// code back so that a caller can return it in one statement. offset is -1, since 0 would be a real
// place in a file. With no failure to fill, the code is the whole answer.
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

// UTF-8 text as the system's names take it: UTF-16 on Windows, where text
// that is no UTF-8 has none (null); as it is elsewhere.
struct system_text {
#ifdef _WIN32
    path_char* text = nullptr;
    explicit system_text(const char* utf8)
    {
        if (!utf8)
            return;
        // The length of -1 makes the count take in the ending NUL, so the allocation needs no unit
        // added. Text with a bad sequence counts 0 units, and text stays null.
        int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
        text = units > 0 ? static_cast<path_char*>(std::malloc(units * sizeof(path_char))) : nullptr;
        // The second call must write as many units as the first counted. Otherwise the buffer is
        // given up, so that text is either a whole name or null.
        if (text && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text, units) != units) {
            std::free(text);
            text = nullptr;
        }
    }
    ~system_text() { std::free(text); }
#else
    // The caller's own pointer, not a copy: it has to outlive this object.
    const path_char* text;
    explicit system_text(const char* utf8) : text(utf8) {}
#endif
    // On Windows a copy would free the same text twice.
    system_text(const system_text&) = delete;
    system_text& operator=(const system_text&) = delete;
};

// The reason's words in UTF-8, cut to fit between characters.
void reason_into(const run_failure& failed, char (&to)[sizeof recflat_failure::reason])
{
#ifdef _WIN32
    // Given a size, the call writes no NUL, so one byte of the room is held back for it. A size of
    // 0 is an error to the call, so an empty reason doesn't reach it.
    int size = failed.reason_size > 0 ? WideCharToMultiByte(CP_UTF8, 0, failed.reason,
                                                             static_cast<int>(failed.reason_size), to,
                                                             sizeof to - 1, nullptr, nullptr)
                                      : 0;
    to[size > 0 ? size : 0] = '\0';
#else
    std::size_t size = failed.reason_size < sizeof to - 1 ? failed.reason_size : sizeof to - 1;
    // reason[size] is the first byte left out. Where it is a continuation byte (10xxxxxx), the cut
    // lies inside a character, and size goes back to that character's first byte: cut between C3
    // and A9, size steps back once and C3 is left out too. A reason that fits whole has size ==
    // reason_size and isn't touched.
    while (size > 0 && size < failed.reason_size && (failed.reason[size] & 0xC0) == 0x80)
        --size;
    std::memcpy(to, failed.reason, size);
    to[size] = '\0';
#endif
}

// A run's failure as the caller reads it.
void tell(const run_failure& failed, int code, recflat_failure* failure)
{
    if (!failure)
        return;
    *failure = {};
    failure->code = code;
    failure->check = failed.check;
    failure->source = failed.source;
    failure->line = failed.line;
    failure->offset = failed.offset;
    failure->error = failed.error;
    reason_into(failed, failure->reason);
}

// A caller's system file as the conversion's own descriptor: on Windows, a
// descriptor of a duplicate of its handle, which shares its place in the
// file and which the call closes; elsewhere the descriptor itself.
int descriptor_of(intptr_t handle, bool reads)
{
#ifdef _WIN32
    HANDLE copy;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle), GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return -1;
    // From here the descriptor owns the duplicate, and closing it closes the handle. The duplicate
    // is closed by hand only where no descriptor was made; the caller's own handle stays open
    // either way.
    int file = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY | (reads ? _O_RDONLY : _O_WRONLY));
    if (file < 0)
        CloseHandle(copy);
    return file;
#else
    (void) reads;
    return static_cast<int>(handle);
#endif
}

// The other half of descriptor_of: closes the descriptor made there on Windows, and leaves the
// caller's own alone elsewhere. -1, as for a path or calls, is passed over.
void let_go(int file)
{
#ifdef _WIN32
    if (file >= 0)
        _close(file);
#else
    (void) file;
#endif
}

// The options as the conversion takes them, or false with the words of the
// one at fault.
bool read_options(const recflat_options& options, conversion& run, recflat_failure* failure)
{
    // A null name stands for the default.
    const char* layout = options.layout ? options.layout : "be16";
    const char* encoding = options.encoding ? options.encoding : "bytes";
    system_text layout_name(layout), encoding_name(encoding);
    // On Windows a name that is no UTF-8 has a null text, which must be tested before layout_named
    // reads it. The comma drops fail's code: the answer here is false, and convert_files returns
    // RECFLAT_BAD_OPTIONS itself.
    if (!layout_name.text || !layout_named(layout_name.text, run.layout))
        return fail(failure, RECFLAT_BAD_OPTIONS, "no layout: ", layout), false;
    if (!encoding_name.text || !encoding_named(encoding_name.text, run.page))
        return fail(failure, RECFLAT_BAD_OPTIONS, "no encoding: ", encoding), false;
    bool blocks = run.layout.kind == layout_kind::vb || run.layout.kind == layout_kind::vbs;
    // As --block: for the way back into vb and vbs alone. A block of 8
    // holds an empty record alone, and every record has a print control.
    std::size_t least = options.asa ? 9 : 8;
    // The default, 32760, passes for every layout and both ways, so only a caller who chose
    // another size is held to the way back into vb or vbs.
    if (options.block != 32760 && (!options.to_records || !blocks))
        return fail(failure, RECFLAT_BAD_OPTIONS, "a block size is for the way back into vb and vbs alone"), false;
    // Comes after the test above, so a block of 0 with be16 is told that the option doesn't belong
    // there, not that its size is wrong.
    if (options.block < least || options.block > 32760)
        return fail(failure, RECFLAT_BAD_OPTIONS, options.asa ? "no block size: 9 to 32760 with asa"
                                                              : "no block size: 8 to 32760"), false;
    run.layout.block = blocks ? options.block : 32760;
    run.layout.asa = options.asa != 0;
    // run.page must be set by now: the newline follows from the encoding.
    run.layout.newline = newline_of(run.page);
    run.to_records = options.to_records != 0;
    run.cached = options.sync == 0;
    run.progress = options.progress;
    run.progress_context = options.progress_context;
    return true;
}

}  // namespace

// Fields not set below are 0 or null: no asa, no way back, no progress or cancel call.
// convert_files starts from these same defaults before it lays the caller's options over them.
void recflat_options_init(recflat_options* options)
{
    *options = {};
    options->size = sizeof *options;
    options->layout = "be16";
    options->encoding = "bytes";
    options->block = 32760;
    options->sync = 1;
}

namespace {

// Any conversion: in_path and out_path are the files' names as the system
// takes them, where in and out are paths.
int convert_files(const recflat_options* given, const recflat_file* in, const path_char* in_path,
                  const recflat_file* out, const path_char* out_path, int64_t* lines, recflat_failure* failure)
{
    // Set before the first check, so that a call refused early leaves 0 and not the caller's old
    // value.
    if (lines)
        *lines = 0;
    // A failure read after a success says none.
    fail(failure, RECFLAT_OK);
    // A caller built with a shorter struct has the defaults past its end:
    // the struct's sizes are those that end at the fields added since.
    recflat_options options;
    recflat_options_init(&options);
    if (given) {
        std::size_t size = given->size;
        // A size between these would copy part of a field, and a larger one would write past the
        // end of options.
        if (size != offsetof(recflat_options, progress) && size != offsetof(recflat_options, cancel) &&
            size != sizeof options)
            return fail(failure, RECFLAT_BAD_OPTIONS, "options of an unknown size");
        // Fields past size keep their defaults: a struct that ends before cancel leaves cancel
        // null, and the run can't be cancelled.
        std::memcpy(&options, given, size);
    }
    conversion* run = new_conversion(in_path, out_path);
    if (!run)
        return fail(failure, RECFLAT_NO_MEMORY, "no memory for the conversion");
    // read_options has already filled failure, so only the conversion is left to free.
    if (!read_options(options, *run, failure)) {
        free_conversion(run);
        return RECFLAT_BAD_OPTIONS;
    }
    run->subject.to_records = run->to_records;
    run->subject.asa = run->layout.asa;
    // A file without a name of its own still needs words for the reports.
    run->subject.in_name = in->name ? in->name : "the input";
    run->subject.out_name = out->name ? out->name : "the output";
    // run keeps pointers to reads, writes and, below, cancel, all locals of this call. They hold
    // good because the run ends and is freed before the call returns.
    reading_calls reads = {in->read, in->context};
    writing_calls writes = {out->write, out->context};
    int in_file = -1, out_file = -1;
    if (!in_path) {
        // borrowed goes by the caller's handle, not by the descriptor, which is -1 where
        // descriptor_of fails.
        run->in.borrowed = in->handle >= 0;
        run->in.file = in_file = in->handle >= 0 ? descriptor_of(in->handle, true) : -1;
        run->in.calls = in->read ? &reads : nullptr;
    }
    // The same as for the input, with a descriptor that writes. A file with a path is left to
    // open_step.
    if (!out_path) {
        run->out.stream.borrowed = out->handle >= 0;
        run->out.stream.file = out_file = out->handle >= 0 ? descriptor_of(out->handle, false) : -1;
        run->out.stream.calls = out->write ? &writes : nullptr;
    }
    struct cancelling {
        int (*cancel)(void*);
        void* context;
    } cancel = {options.cancel, options.cancel_context};
    if (cancel.cancel) {
        // The lambda captures nothing: it reaches the caller's function and context through
        // cancel_context, which points at the local cancel. Any answer but 0 asks for the cancel.
        run->cancel = [](void* context) {
            auto& asked = *static_cast<cancelling*>(context);
            return asked.cancel(asked.context) != 0;
        };
        run->cancel_context = &cancel;
    }
    // Both steps run under run_checked, which answers false where a check failed, with the details
    // in run->failed. Inside, run is a reference that hides the pointer outside.
    bool converted = run_checked(*run, [&](conversion& run) {
        open_step(run, in_path, out_path);
        convert_step(run, out_path);
    });
    // Told after a failure too: the count that the conversion had reached.
    if (lines)
        *lines = run->line_count;
    int code = RECFLAT_OK;
    if (!converted) {
        // A cancel comes back as a failed check and is told apart by which check it was. tell
        // fills failure for it as for any other.
        code = run->failed.check == cancelled_check ? RECFLAT_CANCELLED : RECFLAT_CHECK_FAILED;
        tell(run->failed, code, failure);
    }
    // Comes after line_count and failed are read, since both are in run, and before the
    // descriptors that run uses are let go.
    free_conversion(run);
    let_go(in_file);
    let_go(out_file);
    return code;
}

// Each file is one of the three kinds.
bool one_kind(const recflat_file* file, bool reads)
{
    if (!file)
        return false;
    bool calls = reads ? file->read != nullptr : file->write != nullptr;
    // Exactly one of the three may be set. A handle counts from 0 up, so a file given by path or
    // calls must hold -1: a path with a handle of 0 sums to 2 and is refused. Only the call for
    // the file's direction counts, so a write call on an input makes no difference.
    return (file->path != nullptr) + (file->handle >= 0) + calls == 1;
}

}  // namespace

int recflat_convert_files(const recflat_options* options, const recflat_file* in, const recflat_file* out,
                          int64_t* lines, recflat_failure* failure)
{
    // Comes first because one_kind also refuses a null file, and the lines below read in->path and
    // out->path.
    if (!one_kind(in, true) || !one_kind(out, false)) {
        if (lines)
            *lines = 0;
        return fail(failure, RECFLAT_BAD_OPTIONS, "a file is no one of a path, a descriptor or calls");
    }
    system_text in_path(in->path), out_path(out->path);
    // A path that gave no text must stop here: convert_files takes a null name to mean that the
    // file is a handle or calls.
    if ((in->path && !in_path.text) || (out->path && !out_path.text)) {
        if (lines)
            *lines = 0;
        return fail(failure, RECFLAT_BAD_OPTIONS, "a file's name is no UTF-8");
    }
    return convert_files(options, in, in_path.text, out, out_path.text, lines, failure);
}

int recflat_convert(const recflat_options* options, const char* in_path, const char* out_path, int64_t* lines,
                    recflat_failure* failure)
{
    // one_kind would refuse a null path as well, but with words about kinds of file that this
    // caller never chose between.
    if (!in_path || !out_path) {
        if (lines)
            *lines = 0;
        return fail(failure, RECFLAT_BAD_OPTIONS, "a file's name is missing");
    }
    // The handle is -1 because 0 is a descriptor, which would make two kinds of one file.
    recflat_file in = {in_path, -1, nullptr, nullptr, nullptr, nullptr};
    recflat_file out = {out_path, -1, nullptr, nullptr, nullptr, nullptr};
    return recflat_convert_files(options, &in, &out, lines, failure);
}

#ifdef _WIN32
int recflat_convert_w(const recflat_options* options, const wchar_t* in_path, const wchar_t* out_path,
                      int64_t* lines, recflat_failure* failure)
{
    if (!in_path || !out_path) {
        if (lines)
            *lines = 0;
        return fail(failure, RECFLAT_BAD_OPTIONS, "a file's name is missing");
    }
    // The names stand in the paths' place: no kind is left empty.
    recflat_file in = {"", -1, nullptr, nullptr, nullptr, nullptr};
    recflat_file out = {"", -1, nullptr, nullptr, nullptr, nullptr};
    // The names are already as the system takes them, so this goes straight to convert_files, past
    // the UTF-8 step. It opens the names passed here and doesn't read the path in either struct.
    return convert_files(options, &in, in_path, &out, out_path, lines, failure);
}
#endif

// Runs the guess in a conversion that has an input and no output, set up as convert_files sets up
// its own. A room of 0 with null candidates is allowed, and asks only how many there are.
int recflat_guess(const recflat_file* in, recflat_candidate* candidates, size_t room, size_t* count,
                  recflat_failure* failure)
{
    if (count)
        *count = 0;
    fail(failure, RECFLAT_OK);
    if (!one_kind(in, true) || (room > 0 && !candidates))
        return fail(failure, RECFLAT_BAD_OPTIONS, "a file is no one of a path, a descriptor or calls");
    system_text in_path(in->path);
    if (in->path && !in_path.text)
        return fail(failure, RECFLAT_BAD_OPTIONS, "a file's name is no UTF-8");
    conversion* run = new_conversion(in_path.text, nullptr);
    if (!run)
        return fail(failure, RECFLAT_NO_MEMORY, "no memory for the guess");
    run->subject.in_name = in->name ? in->name : "the input";
    reading_calls reads = {in->read, in->context};
    int in_file = -1;
    // As in convert_files: a path is left for open_record_file, a handle becomes a descriptor, and
    // calls go by a pointer to the local reads.
    if (!in->path) {
        run->in.borrowed = in->handle >= 0;
        run->in.file = in_file = in->handle >= 0 ? descriptor_of(in->handle, true) : -1;
        run->in.calls = in->read ? &reads : nullptr;
    }
    // Room for the candidates the guess can make, copied into the caller's.
    constexpr std::size_t most = 64;
    guessed found[most];
    std::size_t made = 0;
    bool guessed_all = run_checked(*run, [&](conversion& run) {
        open_record_file(run.in, in_path.text);
        made = guess_candidates(run.in, found, most);
    });
    int code = RECFLAT_OK;
    if (guessed_all) {
        // Copies stop at the caller's room; candidates past it are left out, not an error.
        for (std::size_t at = 0; at < made && at < room; ++at) {
            recflat_candidate& to = candidates[at];
            // The size copied is that of the caller's array, so the array in guessed must be at
            // least as long. The same goes for encoding.
            std::memcpy(to.layout, found[at].layout, sizeof to.layout);
            std::memcpy(to.encoding, found[at].encoding, sizeof to.encoding);
            to.records = found[at].records;
            to.longest = found[at].longest;
            to.text_share = found[at].text_share;
            to.kind = found[at].kind;
        }
        // The number made, not the number copied: with 5 made and a room of 3, three are written
        // and count is 5, so the caller can see that some are missing. After a failure count stays
        // 0 and candidates aren't touched.
        if (count)
            *count = made;
    } else {
        code = RECFLAT_CHECK_FAILED;
        // Must come before free_conversion, since failed is part of run.
        tell(run->failed, code, failure);
    }
    free_conversion(run);
    let_go(in_file);
    return code;
}

const char* recflat_version(void)
{
    return RECFLAT_VERSION_STRING;
}

// Each answer is a literal, which lasts as long as the library is loaded and isn't the caller's to
// free. A code not listed gets words too, so the result is never null.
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
