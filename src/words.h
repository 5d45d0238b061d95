// Command-line arguments against the words recflat knows.
#ifndef RECFLAT_WORDS_H
#define RECFLAT_WORDS_H

#include "files.h"

// Whether the argument begins with start.
inline bool starts_with(const path_char* argument, const char* start)
{
    for (; *start; ++argument, ++start)
        if (*argument != static_cast<unsigned char>(*start))
            return false;
    return true;
}

// Whether the argument is the word.
inline bool is_word(const path_char* argument, const char* word)
{
    for (; *word; ++argument, ++word)
        if (*argument != static_cast<unsigned char>(*word))
            return false;
    return *argument == 0;
}

#endif
