// Command-line arguments against the words recflat knows.
#ifndef RECFLAT_WORDS_H
#define RECFLAT_WORDS_H

#include <cstddef>

#include "files.h"

namespace recflat {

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

// The number the argument is: digits alone, no leading zero, from least to
// largest. False for any other argument.
inline bool is_number(const path_char* digits, std::size_t least, std::size_t largest, std::size_t& value)
{
    if (*digits == '0')
        return false;
    value = 0;
    for (; *digits; ++digits) {
        if (*digits < '0' || *digits > '9')
            return false;
        value = value * 10 + static_cast<std::size_t>(*digits - '0');
        if (value > largest)
            return false;
    }
    return value >= least && value > 0;
}

}  // namespace recflat

#endif
