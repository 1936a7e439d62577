#include "properties_format.h"

#include <cstdint>
#include <cstring>

namespace zev {
namespace {

constexpr std::string_view kEndLine = "#end";

// Bytes that cannot stand as they are in a line of the file.
constexpr bool needsEscape(unsigned char c, bool isKey) {
    return c < 0x20 || c == 0x7F || c == '\\' || (isKey && c == '=');
}

template <typename Text>
void appendEscape(Text& out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '=': out += "\\="; break;
        default:
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
    }
}

// needsEscape over a whole text, eight bytes at a time and without
// branches: a token's values are long hex texts, and all of them are
// scanned at every save. In each step a high bit is set for every byte
// below n, and "equal to v" is "below 1" after an exclusive or with v; the
// results are exact as a whole, which is all that is asked.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

constexpr uint64_t anyBelow(uint64_t word, unsigned n) {
    return (word - kOnes * n) & ~word & kHighBits;
}

constexpr uint64_t anyEqual(uint64_t word, unsigned char value) {
    return anyBelow(word ^ (kOnes * value), 1);
}

bool needsNoEscape(std::string_view text, bool isKey) {
    uint64_t found = 0;
    std::size_t position = 0;
    for (; position + 8 <= text.size(); position += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + position, sizeof word);
        found |= anyBelow(word, 0x20) | anyEqual(word, 0x7F) | anyEqual(word, '\\') |
                 (isKey ? anyEqual(word, '=') : 0);
    }
    for (; position < text.size(); ++position) {
        found |= needsEscape(static_cast<unsigned char>(text[position]), isKey) ? 1 : 0;
    }
    return found == 0;
}

// Values are mostly long hex texts that need no escape at all, and a token
// file of thousands of objects is written whole at every save: such a text
// goes in with one append, and any other with one append per run of bytes
// between escapes.
template <typename Text>
void appendEscaped(Text& out, std::string_view text, bool isKey) {
    if (needsNoEscape(text, isKey) && !(isKey && !text.empty() && text[0] == '#')) {
        out.append(text.data(), text.size());
        return;
    }
    std::size_t position = 0;
    if (isKey && !text.empty() && text[0] == '#') {
        out += "\\#";  // would read as a comment line
        position = 1;
    }
    while (position < text.size()) {
        std::size_t run = position;
        while (run < text.size() && !needsEscape(static_cast<unsigned char>(text[run]), isKey)) {
            ++run;
        }
        out.append(text.data() + position, run - position);
        if (run == text.size()) {
            break;
        }
        appendEscape(out, static_cast<unsigned char>(text[run]));
        position = run + 1;
    }
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

std::size_t findByte(std::string_view text, std::size_t from, char byte) {
    if (from >= text.size()) {
        return std::string_view::npos;
    }
    const void* found = std::memchr(text.data() + from, byte, text.size() - from);
    return found == nullptr ? std::string_view::npos : static_cast<const char*>(found) - text.data();
}

// The "=" that ends a key: the first one no backslash escapes. An escape's
// own bytes are passed over; one whose digits hold the "=" is refused later
// either way.
std::size_t separatorOf(std::string_view line) {
    for (std::size_t position = 0; position < line.size(); ++position) {
        if (line[position] == '\\') {
            ++position;
        } else if (line[position] == '=') {
            return position;
        }
    }
    return std::string_view::npos;
}

// Undoes the escapes of a key or a value, which holds no NUL byte: the bytes
// between two escapes go in with one append. False at an unknown or cut
// escape.
template <typename Text>
bool appendUnescaped(Text& out, std::string_view field) {
    std::size_t position = 0;
    while (position < field.size()) {
        std::size_t escape = findByte(field, position, '\\');
        if (escape == std::string_view::npos) {
            out.append(field.data() + position, field.size() - position);
            return true;
        }
        out.append(field.data() + position, escape - position);
        if (escape + 1 >= field.size()) {
            return false;
        }
        position = escape + 2;
        switch (field[escape + 1]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '=': out += '='; break;
            case '#': out += '#'; break;
            case 'x': {
                if (position + 2 > field.size()) return false;
                int high = hexValue(field[position]);
                int low = hexValue(field[position + 1]);
                if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
                out += static_cast<char>(high << 4 | low);
                position += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

// The field with its escapes undone, made with one allocation: undoing
// escapes never lengthens a text. Values are long hex texts without any
// escape, read at every load of a token of thousands of objects; such a
// field is one copy.
template <typename Text>
bool unescapeInto(Text& out, std::string_view field) {
    if (findByte(field, 0, '\\') == std::string_view::npos) {
        out.assign(field.data(), field.size());
        return true;
    }
    out.reserve(field.size());
    return appendUnescaped(out, field);
}

// Adds one entry; a key given again replaces the earlier value. A file the
// library wrote has its keys in order, so each new entry goes in at the end
// without a search.
void addEntry(PropertyEntries& entries, std::string&& key, SecureString&& value) {
    std::size_t before = entries.size();
    auto entry = entries.try_emplace(entries.end(), std::move(key), std::move(value));
    if (entries.size() == before) {
        entry->second = std::move(value);  // the key was there: try_emplace left both untouched
    }
}

}  // namespace

SecureString formatProperties(const PropertyEntries& entries, std::string_view header) {
    // Room for the whole file at once: growing a wiped string copies and
    // wipes every earlier buffer on the way.
    std::size_t size = header.size() + 3 + kEndLine.size() + 1;
    for (const auto& [key, value] : entries) {
        size += key.size() + value.size() + 2;
    }
    SecureString text;
    text.reserve(size);
    if (!header.empty()) {
        text += "# ";
        appendEscaped(text, header, false);
        text += '\n';
    }
    for (const auto& [key, value] : entries) {
        appendEscaped(text, key, true);
        text += '=';
        appendEscaped(text, value, false);
        text += '\n';
    }
    text += kEndLine;
    text += '\n';
    return text;
}

bool parseProperties(std::string_view text, PropertyEntries& entries) {
    PropertyEntries parsed;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = findByte(text, lineStart, '\n');
        if (lineEnd == std::string_view::npos) {
            return false;  // the last line was cut short
        }
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line == kEndLine) {
            if (lineStart != text.size()) {
                return false;
            }
            entries.swap(parsed);
            return true;
        }
        if (!line.empty() && line[0] == '#') {
            continue;
        }
        if (findByte(line, 0, '\0') != std::string_view::npos) {
            return false;  // a map of C texts cannot hold it, and would write it back as "\x00"
        }
        std::size_t separator = separatorOf(line);
        if (separator == std::string_view::npos) {
            return false;
        }
        std::string key;
        SecureString value;
        if (!unescapeInto(key, line.substr(0, separator)) || !unescapeInto(value, line.substr(separator + 1))) {
            return false;
        }
        addEntry(parsed, std::move(key), std::move(value));
    }
    return false;
}

}  // namespace zev
