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

// Both lists are made once, from the table: short enough for these buffers.
const char* layout_values()
{
    static char values[128];
    if (!*values) {
        std::size_t at = 0;
        for (const layout_name& row : layout_names) {
            at = add_value(values, at == 0 ? 0 : add(values, at, ", "), row);
            if (row.parameter) {
                char range[64];
                std::snprintf(range, sizeof range, " (%s from 1 to %zu)", row.parameter, row.largest);
                at = add(values, at, range);
            }
        }
        values[at] = '\0';
    }
    return values;
}

const char* layout_help()
{
    static char help[512];
    if (!*help) {
        std::size_t at = 0;
        for (const layout_name& row : layout_names) {
            at = add_value(help, at == 0 ? 0 : add(help, at, ", "), row);
            at = add(help, at, " (");
            at = add(help, at, row.help);
            at = add(help, at, ")");
        }
        help[at] = '\0';
    }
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
