#include "layout.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "words.h"

// A row's value as a message shows it: its name, and :N where it takes one.
static std::size_t add_value(char* to, std::size_t at, const layout_name& row)
{
    for (const char* part : {row.name, row.parameter ? ":" : "", row.parameter ? row.parameter : ""})
        for (; *part; ++part)
            to[at++] = *part;
    return at;
}

static std::size_t add(char* to, std::size_t at, const char* words)
{
    std::size_t size = std::strlen(words);
    std::memcpy(to + at, words, size);
    return at + size;
}

// The table's values in turn, each with its words in brackets: with the
// range of its parameter, for the option's error, or with its help.
static void list_rows(char* to, bool with_help)
{
    std::size_t at = 0;
    for (const layout_name& row : layout_names) {
        at = add_value(to, at == 0 ? 0 : add(to, at, ", "), row);
        char words[128] = "";
        if (with_help)
            std::snprintf(words, sizeof words, " (%s)", row.help);
        else if (row.parameter)
            std::snprintf(words, sizeof words, " (%s from 1 to %zu)", row.parameter, row.largest);
        at = add(to, at, words);
    }
    to[at] = '\0';
}

// Both lists are made once: short enough for these buffers.
const char* layout_values()
{
    static char values[128];
    if (!*values)
        list_rows(values, false);
    return values;
}

const char* layout_help()
{
    static char help[512];
    if (!*help)
        list_rows(help, true);
    return help;
}

bool layout_named(const path_char* name, record_layout& named)
{
    for (const layout_name& row : layout_names) {
        if (!row.parameter) {
            if (!is_word(name, row.name))
                continue;
            named = {row.kind, 0};
            return true;
        }
        if (!starts_with(name, row.name) || name[std::strlen(row.name)] != ':')
            continue;
        // Digits alone, no leading zero, from 1 to the largest.
        const path_char* digits = name + std::strlen(row.name) + 1;
        if (*digits == '0')
            return false;
        std::size_t value = 0;
        for (; *digits; ++digits) {
            if (*digits < '0' || *digits > '9')
                return false;
            value = value * 10 + static_cast<std::size_t>(*digits - '0');
            if (value > row.largest)
                return false;
        }
        if (value == 0)
            return false;
        named = {row.kind, value};
        return true;
    }
    return false;
}
