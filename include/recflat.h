/* recflat as a library: record files converted into CR LF text files, and
 * text files back into record files, as the command line converts them.
 * Compiles as C99 and as C++. docs/library.md describes each call. */
#ifndef RECFLAT_H
#define RECFLAT_H

#include <stddef.h>
#include <stdint.h>
#ifdef _WIN32
#include <wchar.h>
#endif

#define RECFLAT_VERSION_MAJOR 1
#define RECFLAT_VERSION_MINOR 0
#define RECFLAT_VERSION_PATCH 0
#define RECFLAT_VERSION_STRING "1.0.0"

/* The calls are the library's one face: exported from the DLL, visible in
 * the shared library; a program links the DLL through its import library, or
 * either archive, with the declarations as they are. */
#if defined(_WIN32) && defined(RECFLAT_BUILDING_DLL)
#define RECFLAT_API __declspec(dllexport)
#elif defined(__GNUC__) && !defined(_WIN32)
#define RECFLAT_API __attribute__((visibility("default")))
#else
#define RECFLAT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call returns. */
enum recflat_code {
    RECFLAT_OK = 0,
    RECFLAT_BAD_OPTIONS = 1,  /* an option, or a file's name, that no conversion takes */
    RECFLAT_CHECK_FAILED = 3, /* a check failed: the failure says which, and why */
    RECFLAT_NO_MEMORY = 4,    /* no room for the conversion's buffers */
    RECFLAT_CANCELLED = 5     /* the cancel callback asked for it */
};

/* A conversion's options, filled with the defaults by recflat_options_init;
 * size first, so that a caller built with an older, shorter struct is told
 * apart. */
typedef struct recflat_options {
    size_t size;
    const char* layout;   /* as --layout takes it: "be16" (the default), "fixed:80", "vb", ... */
    const char* encoding; /* as --encoding takes it: "bytes" (the default), "IBM037", ... */
    int to_records;       /* the way back: lines of a text file into records */
    int asa;              /* each record starts with an ASA print control */
    size_t block;         /* the way back's vb and vbs: a block's most bytes, 8 to 32760 (the default) */
    int sync;             /* 1 (the default): the text is on its device, and its name, when the call returns */
    /* Called after each read of the file converted, on the thread that
     * called, with the bytes read so far and the lines converted. */
    void (*progress)(void* context, int64_t bytes_read, int64_t lines);
    void* progress_context;
    /* Called as often as progress: nonzero ends the conversion, which then
     * returns RECFLAT_CANCELLED with what a failed check leaves. */
    int (*cancel)(void* context);
    void* cancel_context;
} recflat_options;

/* Why a conversion failed. */
typedef struct recflat_failure {
    int code;            /* as the call returned */
    const char* check;   /* the failed check's text, as the command line's report gives it */
    const char* source;  /* the source file of the check, and its line */
    int line;
    int64_t offset;      /* the record's header at fault in the file read (or the line's start), or -1 */
    int error;           /* the error of the call that failed (errno; on Windows the system's code), or 0 */
    char reason[4096];   /* the reason line's words, in UTF-8, as a terminal shows them */
} recflat_failure;

RECFLAT_API void recflat_options_init(recflat_options* options);

/* Converts the file at in_path into the file at out_path (UTF-8 names), as
 * "recflat [options] in_path out_path" does: refuses a text file that is the
 * record file, empties it only then, keeps every whole block written before
 * a failure, and closes both files. *lines (where not null) is the count of
 * lines converted. failure (where not null) says why it failed. */
RECFLAT_API int recflat_convert(const recflat_options* options, const char* in_path, const char* out_path,
                                int64_t* lines, recflat_failure* failure);

#ifdef _WIN32
/* The same, with the files' names in UTF-16, as Windows keeps them. */
RECFLAT_API int recflat_convert_w(const recflat_options* options, const wchar_t* in_path, const wchar_t* out_path,
                                  int64_t* lines, recflat_failure* failure);
#endif

/* A file to read or write, one of three kinds: a path (UTF-8); a system file
 * the caller has open (a POSIX descriptor, or a Windows HANDLE), which the
 * library reads or writes from where it stands, neither empties nor closes;
 * or calls. read puts at most size bytes at bytes and returns how many, 0 at
 * the end, or -1 with an errno value in *error; write takes at most size
 * bytes and returns how many it took (more than 0), or -1 with an error. The
 * calls are made on the library's threads, never two at once for one file.
 * A conversion into calls promises nothing of where the text is when it
 * returns. */
typedef struct recflat_file {
    const char* path;  /* a path, or null */
    intptr_t handle;   /* a descriptor, where path is null; -1 for calls */
    ptrdiff_t (*read)(void* context, void* bytes, size_t size, int* error);
    ptrdiff_t (*write)(void* context, const void* bytes, size_t size, int* error);
    void* context;
    const char* name;  /* what the reason's words call it, where path is null */
} recflat_file;

/* recflat_convert over files of any kind: in read, out written. */
RECFLAT_API int recflat_convert_files(const recflat_options* options, const recflat_file* in,
                                      const recflat_file* out, int64_t* lines, recflat_failure* failure);

/* A layout and encoding that reads a file whole into text, as
 * "recflat --guess=FILE" lists them. */
typedef struct recflat_candidate {
    char layout[32];     /* as --layout takes it: "vb", "fixed:80", ... */
    char encoding[32];   /* as --encoding takes it: "bytes", "IBM037", ... */
    int64_t records;
    int64_t longest;     /* the longest record's text, in bytes */
    double text_share;   /* of its characters, those that are text (0.95 and more) */
    const char* kind;    /* "ASCII", "UTF-8", "ISO-8859-1" or "EBCDIC" */
} recflat_candidate;

/* Guesses the layout and encoding of the file in reads, from the first
 * 64 MiB from where it stands: writes up to room candidates, best first, and
 * their count in *count (more than room where more fit; 0 where none does).
 * Returns RECFLAT_OK, or as recflat_convert_files does for a file that can't
 * be opened or read. */
RECFLAT_API int recflat_guess(const recflat_file* in, recflat_candidate* candidates, size_t room, size_t* count,
                              recflat_failure* failure);

/* "1.0.0": the library's version, which RECFLAT_VERSION_STRING names at
 * build time. */
RECFLAT_API const char* recflat_version(void);

/* A code's words, e.g. "a check failed". */
RECFLAT_API const char* recflat_strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
