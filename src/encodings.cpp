#include "encodings.h"

#include <algorithm>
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
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // The whole entry stored, as many of its bytes kept as it uses.
    auto one = [&](std::size_t at) {
        const unsigned char* entry = page.utf8[bytes[at]];
        std::memcpy(to, entry, 4);
        to += entry[3];
    };
    std::size_t at = 0;
    for (; at + 4 <= size; at += 4) {
        one(at);
        one(at + 1);
        one(at + 2);
        one(at + 3);
    }
    for (; at < size; ++at)
        one(at);
    return static_cast<std::size_t>(to - start);
}

const one_byte_table& one_byte_table_of(const code_page& page)
{
    static one_byte_table table;
    // The code point of each byte that decodes into two bytes below U+0100,
    // and which values from 0x80 are free for the bytes beyond.
    bool taken[256] = {}, beyond[256] = {};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        const unsigned char* entry = page.utf8[byte];
        if (entry[3] == 1)
            table.of[byte] = entry[0];
        else if (entry[3] == 2 && entry[0] < 0xC4)
            table.of[byte] = (entry[0] & 0x1F) << 6 | (entry[1] & 0x3F);
        else
            beyond[byte] = true;
        if (!beyond[byte])
            taken[table.of[byte]] = true;
    }
    table.beyond_latin1 = -1;
    table.latin1_values = true;
    if (std::find(beyond, beyond + 256, true) != beyond + 256) {
        bool* free = std::find(taken + 0x80, taken + 256, false);
        table.latin1_values = free != taken + 256;
        if (table.latin1_values)
            table.beyond_latin1 = static_cast<std::int32_t>(free - taken);
    }
    for (std::size_t byte = 0; byte < 256; ++byte)
        if (beyond[byte])
            table.of[byte] = table.latin1_values ? table.beyond_latin1 : 0x80;
    for (std::size_t pair = 0; pair < 65536; ++pair)
        table.pairs[pair] = static_cast<std::uint16_t>(table.of[pair & 0xFF] | table.of[pair >> 8] << 8);
    table.pairs[65536] = table.pairs[65537] = 0;
    table.utf8 = page.utf8;
    return table;
}
