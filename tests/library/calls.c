/* The library's calls from C99, linked with the static archive and with the
 * shared library: conversions both ways, a failure and its fields, options
 * that no conversion takes, a cancel, and eight conversions at once on eight
 * threads. Takes a folder to write its files in. */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

static void write_file(const char* name, const char* bytes, size_t size)
{
    char path[4096];
    path_of(path, sizeof path, name);
    FILE* file = fopen(path, "wb");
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
    FILE* file = fopen(path, "rb");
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
    recflat_options_init(&options);
    options.size = 3;
    EXPECT(convert(&options, "a.rec", "x.txt", NULL, &failure) == RECFLAT_BAD_OPTIONS);
    EXPECT(recflat_convert(NULL, NULL, "x.txt", NULL, &failure) == RECFLAT_BAD_OPTIONS);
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
    versions_and_words();
    both_ways();
    a_failure();
    options_no_conversion_takes();
    a_cancel();
    eight_at_once();
    if (failures)
        fprintf(stderr, "%d expectations failed\n", failures);
    return failures ? 1 : 0;
}
