#include "layout.h"

#include <cstdio>
#include <cstring>

#include "words.h"

namespace recflat {

// Words put together in a buffer of size bytes, cut where they would not
// fit, and always ended.
struct words_in {
    char* to;
    std::size_t size;
    std::size_t at;
    void add(const char* words)
    {
        for (; *words && at + 1 < size; ++words)
            to[at++] = *words;
        to[at] = '\0';
    }
};

// The table's values in turn (a row's name, and :N where it takes one), each
// with its words in brackets: with the range of its parameter, for the
// option's error, or with its help.
static void list_rows(char* to, std::size_t size, bool with_help)
{
    words_in list{to, size, 0};
    for (const layout_name& row : layout_names) {
        if (list.at > 0)
            list.add(", ");
        list.add(row.name);
        if (row.parameter) {
            list.add(":");
            list.add(row.parameter);
        }
        if (with_help) {
            list.add(" (");
            list.add(row.help);
            list.add(")");
        } else if (row.parameter) {
            char range[64];
            std::snprintf(range, sizeof range, " (%s from 1 to %zu)", row.parameter, row.largest);
            list.add(range);
        }
    }
}

// Both lists are made once.
const char* layout_values()
{
    static char values[128];
    if (!*values)
        list_rows(values, sizeof values, false);
    return values;
}

const char* layout_help()
{
    static char help[1024];
    if (!*help)
        list_rows(help, sizeof help, true);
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
        std::size_t value;
        if (!is_number(name + std::strlen(row.name) + 1, 1, row.largest, value))
            return false;
        named = {row.kind, value};
        return true;
    }
    return false;
}

}  // namespace recflat
