/* The library's calls from C99, linked with the static archive and with the
 * shared library: conversions both ways, a failure and its fields, options
 * that no conversion takes, a cancel, and eight conversions at once on eight
 * threads. Takes a folder to write its files in. */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "recflat.h"

static int failures;

#define EXPECT(condition)                                                       \
    do {                                                                        \
        if (!(condition)) {                                                     \
            fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                         \
        }                                                                       \
    } while (0)

static const char* folder;

static void path_of(char* to, size_t size, const char* name)
{
    snprintf(to, size, "%s/%s", folder, name);
}

/* A file by its UTF-8 name, on Windows too. */
static FILE* open_file(const char* path, const char* mode)
{
#ifdef _WIN32
    wchar_t wide[4096], wide_mode[8];
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096);
    MultiByteToWideChar(CP_UTF8, 0, mode, -1, wide_mode, 8);
    return _wfopen(wide, wide_mode);
#else
    return fopen(path, mode);
#endif
}

static void write_file(const char* name, const char* bytes, size_t size)
{
    char path[4096];
    path_of(path, sizeof path, name);
    FILE* file = open_file(path, "wb");
    if (!file || fwrite(bytes, 1, size, file) != size || fclose(file) != 0) {
        perror(path);
        exit(2);
    }
}

/* The file's bytes, malloc'd, and their count in *size. */
static char* read_file(const char* name, size_t* size)
{
    char path[4096];
    path_of(path, sizeof path, name);
    FILE* file = open_file(path, "rb");
    if (!file)
        return NULL;
    char* bytes = NULL;
    *size = 0;
    size_t room = 0, got;
    do {
        if (*size == room) {
            room = room ? 2 * room : 65536;
            bytes = realloc(bytes, room);
        }
        got = fread(bytes + *size, 1, room - *size, file);
        *size += got;
    } while (got > 0);
    fclose(file);
    return bytes;
}

static int file_is(const char* name, const char* bytes, size_t size)
{
    size_t got;
    char* held = read_file(name, &got);
    int same = held && got == size && memcmp(held, bytes, size) == 0;
    free(held);
    return same;
}

static int convert(const recflat_options* options, const char* from, const char* to, int64_t* lines,
                   recflat_failure* failure)
{
    char in[4096], out[4096];
    path_of(in, sizeof in, from);
    path_of(out, sizeof out, to);
    return recflat_convert(options, in, out, lines, failure);
}

static void versions_and_words(void)
{
    EXPECT(strcmp(recflat_version(), RECFLAT_VERSION_STRING) == 0);
    EXPECT(strcmp(recflat_strerror(RECFLAT_CHECK_FAILED), "a check failed") == 0);
    EXPECT(strcmp(recflat_strerror(99), "no code of recflat's") == 0);
    recflat_options options;
    recflat_options_init(&options);
    EXPECT(options.size == sizeof options && strcmp(options.layout, "be16") == 0 && options.block == 32760 &&
           options.sync == 1 && !options.to_records);
}

static void both_ways(void)
{
    /* be16: "AB", "CDE" (padded), and an empty line as a record of one NUL. */
    write_file("a.rec", "\0\2AB\0\3CDE\0\0\1\0\0", 14);
    recflat_options options;
    recflat_options_init(&options);
    int64_t lines = -1;
    recflat_failure failure;
    EXPECT(convert(&options, "a.rec", "a.txt", &lines, &failure) == RECFLAT_OK);
    EXPECT(lines == 3);
    EXPECT(file_is("a.txt", "AB\r\nCDE\r\n\r\n", 11));

    options.to_records = 1;
    options.layout = "vb";
    options.encoding = "IBM037";
    write_file("b.txt", "Hi\nyou\n", 7);
    EXPECT(convert(&options, "b.txt", "b.rec", &lines, &failure) == RECFLAT_OK);
    EXPECT(lines == 2);
    EXPECT(file_is("b.rec", "\0\21\0\0" "\0\6\0\0\xC8\x89" "\0\7\0\0\xA8\x96\xA4", 17));
}

static void a_failure(void)
{
    /* The second record asks for 9 bytes, and 2 are left. */
    write_file("cut.rec", "\0\2AB\0\x09xy", 8);
    recflat_options options;
    recflat_options_init(&options);
    int64_t lines = -1;
    recflat_failure failure;
    EXPECT(convert(&options, "cut.rec", "cut.txt", &lines, &failure) == RECFLAT_CHECK_FAILED);
    EXPECT(failure.code == RECFLAT_CHECK_FAILED);
    EXPECT(failure.check && strcmp(failure.check, "result == len") == 0);
    EXPECT(failure.source && strcmp(failure.source, "src/records.cpp") == 0 && failure.line > 0);
    EXPECT(failure.offset == 4);
    EXPECT(failure.error == 0);
    EXPECT(strstr(failure.reason, "cut.rec ends inside a record: the length word at byte 4 asks for 10 bytes, 2 are left"));
    /* No whole block was written before it. */
    EXPECT(lines == 1 && file_is("cut.txt", "", 0));

    EXPECT(convert(&options, "missing.rec", "missing.txt", &lines, &failure) == RECFLAT_CHECK_FAILED);
    EXPECT(strcmp(failure.check, "in") == 0 && failure.error == ENOENT && failure.offset == -1);

    /* The text file is the record file: refused, and left whole. */
    EXPECT(convert(&options, "a.rec", "a.rec", &lines, &failure) == RECFLAT_CHECK_FAILED);
    EXPECT(strcmp(failure.check, "out != in") == 0);
    EXPECT(file_is("a.rec", "\0\2AB\0\3CDE\0\0\1\0\0", 14));
}

static char* make_records(const char* name, int which, size_t* text_size);

#ifdef _WIN32
static intptr_t open_in_folder(const char* name, DWORD access, DWORD how)
{
    char path[4096];
    path_of(path, sizeof path, name);
    HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, how, 0, NULL);
    return file == INVALID_HANDLE_VALUE ? -1 : (intptr_t) file;
}

static void descriptors(void)
{
    /* The text goes on from where the handle stands, which stays open. */
    intptr_t in = open_in_folder("a.rec", GENERIC_READ, OPEN_EXISTING);
    intptr_t out = open_in_folder("d.txt", GENERIC_WRITE, CREATE_ALWAYS);
    DWORD wrote = 0;
    EXPECT(in >= 0 && out >= 0 && WriteFile((HANDLE) out, "before\n", 7, &wrote, NULL) && wrote == 7);
    recflat_file from = {NULL, in, NULL, NULL, NULL, "the records"};
    recflat_file to = {NULL, out, NULL, NULL, NULL, "the text"};
    int64_t lines = 0;
    recflat_failure failure;
    EXPECT(recflat_convert_files(NULL, &from, &to, &lines, &failure) == RECFLAT_OK && lines == 3);
    EXPECT(WriteFile((HANDLE) out, "after\n", 6, &wrote, NULL) && wrote == 6);
    CloseHandle((HANDLE) out);
    EXPECT(file_is("d.txt", "before\nAB\r\nCDE\r\n\r\nafter\n", 24));

    /* One file as both: refused, untouched, and named as the caller names it. */
    intptr_t both = open_in_folder("a.rec", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    recflat_file again = {NULL, both, NULL, NULL, NULL, "the same records"};
    EXPECT(recflat_convert_files(NULL, &again, &again, NULL, &failure) == RECFLAT_CHECK_FAILED);
    EXPECT(strcmp(failure.check, "out != in") == 0 && strstr(failure.reason, "the same records"));
    EXPECT(file_is("a.rec", "\0\2AB\0\3CDE\0\0\1\0\0", 14));
    CloseHandle((HANDLE) both);
    CloseHandle((HANDLE) in);

    /* The names in UTF-16. */
    wchar_t wide_in[4096], wide_out[4096];
    char path[4096];
    path_of(path, sizeof path, "a.rec");
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide_in, 4096);
    path_of(path, sizeof path, "w\xC3\xA9.txt");
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide_out, 4096);
    EXPECT(recflat_convert_w(NULL, wide_in, wide_out, &lines, &failure) == RECFLAT_OK && lines == 3);
    EXPECT(file_is("w\xC3\xA9.txt", "AB\r\nCDE\r\n\r\n", 11));
}
#else
static int open_in_folder(const char* name, int flags)
{
    char path[4096];
    path_of(path, sizeof path, name);
    return open(path, flags, 0644);
}

static void descriptors(void)
{
    /* The text goes on from where the descriptor stands, which stays open. */
    int in = open_in_folder("a.rec", O_RDONLY);
    int out = open_in_folder("d.txt", O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT(in >= 0 && out >= 0 && write(out, "before\n", 7) == 7);
    recflat_file from = {NULL, in, NULL, NULL, NULL, "the records"};
    recflat_file to = {NULL, out, NULL, NULL, NULL, "the text"};
    int64_t lines = 0;
    recflat_failure failure;
    EXPECT(recflat_convert_files(NULL, &from, &to, &lines, &failure) == RECFLAT_OK && lines == 3);
    EXPECT(file_is("d.txt", "before\nAB\r\nCDE\r\n\r\n", 18));
    EXPECT(fcntl(in, F_GETFD) >= 0 && fcntl(out, F_GETFD) >= 0);
    close(out);

    /* One file as both: refused, untouched, and named as the caller names it. */
    int both = open_in_folder("a.rec", O_RDWR);
    recflat_file again = {NULL, both, NULL, NULL, NULL, "the same records"};
    EXPECT(recflat_convert_files(NULL, &again, &again, NULL, &failure) == RECFLAT_CHECK_FAILED);
    EXPECT(strcmp(failure.check, "out != in") == 0 && strstr(failure.reason, "the same records"));
    EXPECT(file_is("a.rec", "\0\2AB\0\3CDE\0\0\1\0\0", 14));
    close(both);
    close(in);

    /* A path and a descriptor, or neither: no conversion takes it. */
    recflat_file two = {"a.rec", 0, NULL, NULL, NULL, NULL};
    recflat_file none = {NULL, -1, NULL, NULL, NULL, NULL};
    recflat_file text = {"x.txt", -1, NULL, NULL, NULL, NULL};
    EXPECT(recflat_convert_files(NULL, &two, &text, NULL, &failure) == RECFLAT_BAD_OPTIONS);
    EXPECT(recflat_convert_files(NULL, &none, &text, NULL, &failure) == RECFLAT_BAD_OPTIONS);
}

#endif

/* Calls over memory: reads of at most a piece's bytes, and a write that
 * keeps what it is given, either failing after a count of calls. */
struct memory {
    const char* bytes;
    size_t size, at, piece;
    char* kept;
    size_t kept_size;
    int calls_left, error;
};

static ptrdiff_t read_memory(void* context, void* bytes, size_t size, int* error)
{
    struct memory* from = context;
    if (from->calls_left-- == 0) {
        *error = from->error;
        return -1;
    }
    size_t part = from->size - from->at;
    part = part < size ? part : size;
    part = part < from->piece ? part : from->piece;
    memcpy(bytes, from->bytes + from->at, part);
    from->at += part;
    return (ptrdiff_t) part;
}

static ptrdiff_t write_memory(void* context, const void* bytes, size_t size, int* error)
{
    struct memory* to = context;
    if (to->calls_left-- == 0) {
        *error = to->error;
        return -1;
    }
    size_t part = size < to->piece ? size : to->piece;
    to->kept = realloc(to->kept, to->kept_size + part);
    memcpy(to->kept + to->kept_size, bytes, part);
    to->kept_size += part;
    return (ptrdiff_t) part;
}

static void calls(void)
{
    size_t text_size;
    char* text = make_records("calls.rec", 9, &text_size);
    size_t size;
    char* records = read_file("calls.rec", &size);
    recflat_failure failure;
    int64_t lines = 0;

    struct memory from = {records, size, 0, 7, NULL, 0, -1, 0};
    struct memory to = {NULL, 0, 0, 5000, NULL, 0, -1, 0};
    recflat_file in = {NULL, -1, read_memory, NULL, &from, NULL};
    recflat_file out = {NULL, -1, NULL, write_memory, &to, NULL};
    EXPECT(recflat_convert_files(NULL, &in, &out, &lines, &failure) == RECFLAT_OK && lines == 60000);
    EXPECT(to.kept_size == text_size && memcmp(to.kept, text, text_size) == 0);
    free(to.kept);

    /* A read that fails: its error, in the caller's words for the stream. */
    from = (struct memory){records, size, 0, 1 << 20, NULL, 0, 3, EIO};
    to = (struct memory){NULL, 0, 0, 1 << 20, NULL, 0, -1, 0};
    in.name = "the bucket";
    EXPECT(recflat_convert_files(NULL, &in, &out, &lines, &failure) == RECFLAT_CHECK_FAILED);
    /* A read fails inside a record, or between two. */
    EXPECT(strcmp(failure.check, "result == len") == 0 || strcmp(failure.check, "!ferror(in)") == 0);
    EXPECT(failure.error == EIO && strstr(failure.reason, "cannot read the bucket: "));
    /* What came before it went out, as far as its blocks are whole. */
    EXPECT(to.kept_size > 0 && to.kept_size < text_size && memcmp(to.kept, text, to.kept_size) == 0);
    free(to.kept);

    /* A write that fails. */
    from = (struct memory){records, size, 0, 1 << 20, NULL, 0, -1, 0};
    to = (struct memory){NULL, 0, 0, 1 << 20, NULL, 0, 1, ENOSPC};
    EXPECT(recflat_convert_files(NULL, &in, &out, &lines, &failure) == RECFLAT_CHECK_FAILED);
    EXPECT(strcmp(failure.check, "result >= 0") == 0 && failure.error == ENOSPC);
    EXPECT(strstr(failure.reason, "the output"));
    free(to.kept);
    free(records);
    free(text);
}

static void options_no_conversion_takes(void)
{
    recflat_options options;
    recflat_failure failure;
    const char* layouts[] = {"nope", "fixed:0", "fixed", ""};
    for (size_t at = 0; at < sizeof layouts / sizeof *layouts; ++at) {
        recflat_options_init(&options);
        options.layout = layouts[at];
        EXPECT(convert(&options, "a.rec", "x.txt", NULL, &failure) == RECFLAT_BAD_OPTIONS);
        EXPECT(failure.code == RECFLAT_BAD_OPTIONS && !failure.check && strstr(failure.reason, "no layout"));
    }
    recflat_options_init(&options);
    options.encoding = "IBM9999";
    EXPECT(convert(&options, "a.rec", "x.txt", NULL, &failure) == RECFLAT_BAD_OPTIONS);
    recflat_options_init(&options);
    options.to_records = 1;
    options.layout = "vbs";
    options.block = 7;
    EXPECT(convert(&options, "b.txt", "x.rec", NULL, &failure) == RECFLAT_BAD_OPTIONS);
    /* Sizes of older structs end at a field: one inside a field is none. */
    size_t sizes[] = {3, offsetof(recflat_options, progress) + 4, sizeof options + 8};
    for (size_t at = 0; at < sizeof sizes / sizeof *sizes; ++at) {
        recflat_options_init(&options);
        options.size = sizes[at];
        EXPECT(convert(&options, "a.rec", "x.txt", NULL, &failure) == RECFLAT_BAD_OPTIONS);
    }
    /* A block size is the way back's into vb and vbs alone, as --block is. */
    recflat_options_init(&options);
    options.block = 4096;
    EXPECT(convert(&options, "a.rec", "x.txt", NULL, &failure) == RECFLAT_BAD_OPTIONS);
    options.to_records = 1;
    EXPECT(convert(&options, "b.txt", "x.rec", NULL, &failure) == RECFLAT_BAD_OPTIONS);
    options.layout = "vb";
    options.asa = 1;
    options.block = 8;
    EXPECT(convert(&options, "b.txt", "x.rec", NULL, &failure) == RECFLAT_BAD_OPTIONS);
    EXPECT(recflat_convert(NULL, NULL, "x.txt", NULL, &failure) == RECFLAT_BAD_OPTIONS);
    /* An older struct's size takes the defaults past it; a success after a
     * failure says none. */
    recflat_options_init(&options);
    options.size = offsetof(recflat_options, progress);
    int64_t lines = 0;
    EXPECT(convert(&options, "a.rec", "a2.txt", &lines, &failure) == RECFLAT_OK && lines == 3);
    EXPECT(failure.code == RECFLAT_OK && failure.check == NULL && failure.offset == -1 && !failure.reason[0]);
    /* Nothing was opened for any of them. */
    size_t size;
    char* none = read_file("x.txt", &size);
    EXPECT(none == NULL);
    free(none);
}

/* A file of 60,000 records of 80 bytes, each starting with its number and
 * the file's: its text, as the conversion writes it, into text. */
static char* make_records(const char* name, int which, size_t* text_size)
{
    const int count = 60000;
    char* records = malloc((size_t) count * 82);
    char* text = malloc((size_t) count * 82);
    size_t at = 0, text_at = 0;
    for (int record = 0; record < count; ++record) {
        char line[81];
        snprintf(line, sizeof line, "%07d of file %d: %-61s", record, which, "some text to convert");
        records[at++] = 0;
        records[at++] = 80;
        memcpy(records + at, line, 80);
        at += 80;
        memcpy(text + text_at, line, 80);
        text_at += 80;
        text[text_at++] = '\r';
        text[text_at++] = '\n';
    }
    write_file(name, records, at);
    free(records);
    *text_size = text_at;
    return text;
}

static int cancel_at_once(void* context)
{
    ++*(int*) context;
    return 1;
}

static void a_cancel(void)
{
    size_t size;
    free(make_records("long.rec", 0, &size));
    recflat_options options;
    recflat_options_init(&options);
    int asked = 0;
    options.cancel = cancel_at_once;
    options.cancel_context = &asked;
    recflat_failure failure;
    EXPECT(convert(&options, "long.rec", "long.txt", NULL, &failure) == RECFLAT_CANCELLED);
    EXPECT(asked == 1 && failure.code == RECFLAT_CANCELLED);
}

#ifdef __linux__
/* The write calls this process has made so far. */
static long long writes_made(void)
{
    FILE* io = fopen("/proc/self/io", "r");
    long long count = -1;
    char line[128];
    while (io && fgets(line, sizeof line, io))
        if (sscanf(line, "syscw: %lld", &count) == 1)
            break;
    if (io)
        fclose(io);
    return count;
}

/* A full disk makes its conversion write a block at a time, so that the
 * file keeps each whole one that fits; the next conversion, on another
 * disk, writes its batches whole again. */
static void after_a_full_disk(void)
{
    size_t size;
    free(make_records("full.rec", 1, &size));
    recflat_options options;
    recflat_options_init(&options);
    options.sync = 0;
    recflat_failure failure;
    char in[4096];
    path_of(in, sizeof in, "full.rec");
    EXPECT(recflat_convert(&options, in, "/dev/full", NULL, &failure) == RECFLAT_CHECK_FAILED);
    EXPECT(failure.error == ENOSPC);
    long long before = writes_made();
    EXPECT(convert(&options, "full.rec", "full.txt", NULL, &failure) == RECFLAT_OK);
    long long made = writes_made() - before;
    /* About 5 MB of text: a few batches of a megabyte, not 1,200 blocks. */
    if (!(before >= 0 && made < 100))
        fprintf(stderr, "%lld writes after a full disk\n", made);
    EXPECT(before >= 0 && made < 100);
}
#endif

/* The guess, as --guess lists it for the same file: by its path, and
 * through calls that read it in short pieces. */
static void a_guess(void)
{
    size_t text_size;
    free(make_records("g.rec", 1, &text_size));
    char path[4096];
    path_of(path, sizeof path, "g.rec");
    recflat_candidate found[8];
    size_t count = 0;
    recflat_failure failure;
    recflat_file by_path = {path, -1, NULL, NULL, NULL, NULL};
    EXPECT(recflat_guess(&by_path, found, 8, &count, &failure) == RECFLAT_OK);
    /* be16, be16-unpadded and fixed:82 read it whole into text. */
    EXPECT(count >= 3);
    EXPECT(strcmp(found[0].layout, "be16") == 0 && strcmp(found[0].encoding, "bytes") == 0);
    EXPECT(found[0].records == 60000 && found[0].longest == 80 && found[0].text_share == 1.0);
    EXPECT(strcmp(found[0].kind, "ASCII") == 0);
    EXPECT(strcmp(found[2].layout, "fixed:82") == 0 && found[2].text_share < 1.0);

    size_t size;
    char* records = read_file("g.rec", &size);
    struct memory from = {records, size, 0, 1000, NULL, 0, -1, 0};
    recflat_file through_calls = {NULL, -1, read_memory, NULL, &from, NULL};
    recflat_candidate first;
    size_t all = 0;
    EXPECT(recflat_guess(&through_calls, &first, 1, &all, &failure) == RECFLAT_OK);
    EXPECT(all == count && strcmp(first.layout, "be16") == 0 && first.records == 60000);

    /* Random bytes: no layout reads them whole into text. */
    for (size_t at = 0; at < size; ++at)
        records[at] = (char) (at * 2654435761u >> 13);
    write_file("noise.rec", records, size);
    path_of(path, sizeof path, "noise.rec");
    recflat_file noise = {path, -1, NULL, NULL, NULL, NULL};
    EXPECT(recflat_guess(&noise, found, 8, &count, &failure) == RECFLAT_OK && count == 0);

    path_of(path, sizeof path, "missing.rec");
    recflat_file missing = {path, -1, NULL, NULL, NULL, NULL};
    EXPECT(recflat_guess(&missing, found, 8, &count, &failure) == RECFLAT_CHECK_FAILED);
    EXPECT(strcmp(failure.check, "in") == 0 && count == 0);
    free(records);
}

#ifndef _WIN32
static int cancel_second_time(void* context)
{
    return ++*(int*) context >= 2;
}

/* A pipe whose writer never writes: the wait for it is cancelled, and the
 * caller's name for it shows its control characters escaped. */
static void cancel_while_waiting(void)
{
    int ends[2];
    EXPECT(pipe(ends) == 0);
    recflat_options options;
    recflat_options_init(&options);
    int asked = 0;
    options.cancel = cancel_second_time;
    options.cancel_context = &asked;
    recflat_file from = {NULL, ends[0], NULL, NULL, NULL, "the \033[2Jpipe"};
    char path[4096];
    path_of(path, sizeof path, "waited.txt");
    recflat_file to = {path, -1, NULL, NULL, NULL, NULL};
    recflat_failure failure;
    EXPECT(recflat_convert_files(&options, &from, &to, NULL, &failure) == RECFLAT_CANCELLED);
    EXPECT(asked == 2);
    close(ends[1]);
    close(ends[0]);

    /* The same name in a failure's words: a pipe that ends inside a record. */
    EXPECT(pipe(ends) == 0);
    EXPECT(write(ends[1], "\0\5ab", 4) == 4);
    close(ends[1]);
    recflat_file cut = {NULL, ends[0], NULL, NULL, NULL, "the \033[2Jpipe"};
    EXPECT(recflat_convert_files(NULL, &cut, &to, NULL, &failure) == RECFLAT_CHECK_FAILED);
    EXPECT(strstr(failure.reason, "recflat: the \\x1B[2Jpipe ends inside a record") != NULL);
    close(ends[0]);
}
#endif

struct threaded {
    int which;
    int result;
    int64_t lines;
};

static void* convert_one(void* context)
{
    struct threaded* run = context;
    char in[64], out[64];
    snprintf(in, sizeof in, "t%d.rec", run->which);
    snprintf(out, sizeof out, "t%d.txt", run->which);
    recflat_options options;
    recflat_options_init(&options);
    options.sync = 0;
    recflat_failure failure;
    run->result = convert(&options, in, out, &run->lines, &failure);
    return NULL;
}

static void eight_at_once(void)
{
    enum { count = 8 };
    char* texts[count];
    size_t sizes[count];
    struct threaded runs[count];
    pthread_t threads[count];
    for (int which = 0; which < count; ++which) {
        char name[64];
        snprintf(name, sizeof name, "t%d.rec", which);
        texts[which] = make_records(name, which, &sizes[which]);
        runs[which] = (struct threaded){which, -1, 0};
    }
    for (int which = 0; which < count; ++which)
        EXPECT(pthread_create(&threads[which], NULL, convert_one, &runs[which]) == 0);
    for (int which = 0; which < count; ++which) {
        pthread_join(threads[which], NULL);
        char name[64];
        snprintf(name, sizeof name, "t%d.txt", which);
        EXPECT(runs[which].result == RECFLAT_OK && runs[which].lines == 60000);
        EXPECT(file_is(name, texts[which], sizes[which]));
        free(texts[which]);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: calls FOLDER\n");
        return 2;
    }
    folder = argv[1];
#ifdef _WIN32
    /* Under Wine the test names a folder of the build's, new each run. */
    CreateDirectoryA(folder, NULL);
#endif
    versions_and_words();
    both_ways();
    a_failure();
    options_no_conversion_takes();
    a_cancel();
    descriptors();
    calls();
    a_guess();
#ifndef _WIN32
    cancel_while_waiting();
#endif
#ifdef __linux__
    after_a_full_disk();
#endif
    eight_at_once();
    if (failures)
        fprintf(stderr, "%d expectations failed\n", failures);
    return failures ? 1 : 0;
}
