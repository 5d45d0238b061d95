#include "encodings.h"

#include <cstring>
#include <type_traits>

const char encoding_values[] =
    "bytes, IBM037, IBM273, IBM277, IBM278, IBM280, IBM284, IBM285, IBM297, IBM500, IBM871, IBM1047, "
    "IBM1140 to IBM1149 (each also as CP and its number), ISO-8859-1 (also LATIN1)";

// A unit of a name in capitals; any unit outside ASCII as DEL, which no
// name holds.
static char upper(path_char unit)
{
    auto code = static_cast<unsigned>(static_cast<std::make_unsigned_t<path_char>>(unit));
    if (code >= 'a' && code <= 'z')
        return static_cast<char>(code - 'a' + 'A');
    return code < 0x80 ? static_cast<char>(code) : '\x7F';
}

// Whether name is word, in any case.
static bool is_named(const path_char* name, const char* word)
{
    for (; *word; ++name, ++word)
        if (*name == 0 || upper(*name) != *word)
            return false;
    return *name == 0;
}

bool encoding_named(const path_char* name, const code_page*& named)
{
    if (is_named(name, "BYTES")) {
        named = nullptr;
        return true;
    }
    if (is_named(name, "LATIN1") || is_named(name, "ISO-8859-1")) {
        named = &code_pages[code_page_count - 1];
        return true;
    }
    // IBMnnn as iconv names it, or CPnnn.
    for (std::size_t at = 0; at + 1 < code_page_count; ++at) {
        const char* number = code_pages[at].name + 3;
        char cp[8] = "CP";
        std::strncat(cp, number, sizeof cp - 3);
        if (is_named(name, code_pages[at].name) || is_named(name, cp)) {
            named = &code_pages[at];
            return true;
        }
    }
    return false;
}

std::size_t decode(const code_page& page, const char* text, std::size_t size, char* to)
{
    char* start = to;
    for (std::size_t at = 0; at < size; ++at) {
        const unsigned char* entry = page.utf8[static_cast<unsigned char>(text[at])];
        // Four bytes stored, as many kept as the entry has.
        std::memcpy(to, entry + 1, 3);
        to += entry[0];
    }
    return static_cast<std::size_t>(to - start);
}
