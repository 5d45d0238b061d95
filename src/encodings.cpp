#include "encodings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace recflat {

const char encoding_values[] =
    "bytes, IBM037, IBM273, IBM277, IBM278, IBM280, IBM284, IBM285, IBM297, IBM424, IBM500, IBM870, IBM871, "
    "IBM875, IBM1025, IBM1026, IBM1047, IBM1112, IBM1122, IBM1123, IBM1140 to IBM1149, IBM1153, IBM1154, "
    "IBM1156 to IBM1158, IBM1160, IBM1164, IBM4971 (each also as CP and its number), ISO-8859-1 (also LATIN1), "
    "and iconv's other names for these";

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
    // The help promises LATIN1, whatever the gconv-modules that made the
    // tables held.
    if (is_named(name, "LATIN1")) {
        named = &code_pages[code_page_count - 1];
        return true;
    }
    // A page by its name, by any of iconv's other names for it, or as CP and
    // its number: recflat's own form, which iconv lacks for a few (CP277).
    for (std::size_t at = 0; at < code_page_count; ++at) {
        const code_page& page = code_pages[at];
        bool found = is_named(name, page.name);
        if (std::strncmp(page.name, "IBM", 3) == 0) {
            char cp[8] = "CP";
            std::strncat(cp, page.name + 3, sizeof cp - 3);
            found = found || is_named(name, cp);
        }
        for (const char* const* alias = page.aliases; !found && *alias; ++alias)
            found = is_named(name, *alias);
        if (found) {
            named = &page;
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

const one_byte_table& one_byte_table_of(const code_page& page, one_byte_table& table)
{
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
    for (std::size_t byte = 0; byte < 256; ++byte)
        table.low_bytes[byte] = static_cast<std::uint8_t>(table.of[byte]);
    for (std::size_t pair = 0; pair < 65536; ++pair)
        table.pairs[pair] = static_cast<std::uint16_t>(table.of[pair & 0xFF] | table.of[pair >> 8] << 8);
    table.pairs[65536] = table.pairs[65537] = 0;
    table.utf8 = page.utf8;
    return table;
}

const page_encoding& page_encoding_of(const code_page& page, page_encoding& encoding)
{
    encoding.name = page.name;
    std::fill(std::begin(encoding.byte_of), std::end(encoding.byte_of), std::int16_t{-1});
    auto character_of = [](const unsigned char* entry) {
        return entry[3] == 1   ? entry[0]
               : entry[3] == 2 ? (entry[0] & 0x1Fu) << 6 | (entry[1] & 0x3Fu)
                               : (entry[0] & 0x0Fu) << 12 | (entry[1] & 0x3Fu) << 6 | (entry[2] & 0x3Fu);
    };
    // A byte iconv leaves undefined is no character's.
    for (std::size_t byte = 0; byte < 256; ++byte)
        if (page.utf8[byte][3] != 0)
            encoding.byte_of[character_of(page.utf8[byte])] = static_cast<std::int16_t>(byte);
    for (const char* chosen = page.chosen_bytes; *chosen; ++chosen) {
        auto byte = static_cast<unsigned char>(*chosen);
        encoding.byte_of[character_of(page.utf8[byte])] = static_cast<std::int16_t>(byte);
    }
    encoding.ascii_complete = std::all_of(encoding.byte_of, encoding.byte_of + 0x80,
                                          [](std::int16_t byte) { return byte >= 0; });
    auto chain = [&](unsigned char (&rows)[8][16], std::size_t first) {
        auto byte = [&](std::size_t character) { return encoding.byte_of[first + character] & 0xFF; };
        for (unsigned row = 0; row < 8; ++row)
            for (unsigned column = 0; column < 16; ++column)
                rows[row][column] =
                    static_cast<unsigned char>(byte(16 * row + column) ^ (row ? byte(16 * (row - 1) + column) : 0));
    };
    chain(encoding.chained, 0);
    chain(encoding.chained_latin1, 0x80);
    std::size_t missing = 0;
    encoding.latin1_missing[0] = encoding.latin1_missing[1] = 0xFF;
    for (std::size_t character = 0x80; character < 0x100; ++character)
        if (encoding.byte_of[character] < 0 && missing++ < 2)
            encoding.latin1_missing[missing - 1] = static_cast<unsigned char>(character - 0x80);
    encoding.latin1_rows = missing <= 2;
    return encoding;
}

// The character whose UTF-8 starts at text, a lead byte from 0x80, of at most
// size bytes, and how many bytes it takes. False where those bytes are no
// UTF-8 (an overlong form, a surrogate, beyond U+10FFFF, a lone continuation
// byte, a sequence cut short): then size is how many bytes are wrong, the lead
// and the continuation bytes that could still have followed it.
static bool utf8_character(const unsigned char* text, std::size_t& size, std::uint32_t& character)
{
    unsigned lead = text[0];
    // The second byte's range, as in report.cpp's check of names.
    unsigned low = 0x80, high = 0xBF;
    std::size_t needed;
    if (lead >= 0xC2 && lead <= 0xDF)
        needed = 2, character = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        needed = 3, character = lead & 0x0F, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4)
        needed = 4, character = lead & 0x07, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else
        return size = 1, false;
    for (std::size_t at = 1; at < needed; ++at) {
        if (at >= size || text[at] < low || text[at] > high)
            return size = at, false;
        character = character << 6 | (text[at] & 0x3F);
        low = 0x80, high = 0xBF;
    }
    size = needed;
    return true;
}

int encode_character(const page_encoding& page, const unsigned char* text, std::size_t& size,
                     std::uint32_t& character)
{
    character = text[0];
    if (character < 0x80)
        size = 1;
    else if (!utf8_character(text, size, character))
        return -1;
    int value = character < 0x10000 ? page.byte_of[character] : -1;
    return value < 0 ? -2 : value;
}

std::ptrdiff_t encode(const page_encoding& page, const unsigned char* text, std::size_t size, unsigned char* to,
                      std::size_t limit, encode_fault& fault)
{
    std::size_t from = 0, at = 0;
    while (from < size) {
        if (at == limit)
            return static_cast<std::ptrdiff_t>(limit) + 1;
        // Most text is ASCII: eight bytes at a time, while all are.
        if (from + 8 <= size && at + 8 <= limit) {
            std::uint64_t eight;
            std::memcpy(&eight, text + from, 8);
            if ((eight & 0x8080808080808080u) == 0) {
                int missing = 0;
                for (std::size_t byte = 0; byte < 8; ++byte) {
                    int value = page.byte_of[text[from + byte]];
                    missing |= value;
                    to[at + byte] = static_cast<unsigned char>(value);
                }
                if (missing >= 0) {
                    from += 8;
                    at += 8;
                    continue;
                }
            }
        }
        std::uint32_t character;
        std::size_t bytes = size - from;
        int value = encode_character(page, text + from, bytes, character);
        if (value < 0) {
            fault = {from, value == -1, character, {}, value == -1 ? bytes : 0};
            std::memcpy(fault.bytes, text + from, fault.size);
            return -1;
        }
        to[at++] = static_cast<unsigned char>(value);
        from += bytes;
    }
    return static_cast<std::ptrdiff_t>(at);
}

}  // namespace recflat
