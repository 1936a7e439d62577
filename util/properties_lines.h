// Reading the text form of a property map line by line: the rules every
// reader of a token file follows, the property map's own load and the
// PKCS#11 module's reading alike, so that both take and refuse the same
// files.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace zev {

inline constexpr std::string_view kEndLine = "#end";

inline int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

inline std::size_t findByte(std::string_view text, std::size_t from, char byte) {
    if (from >= text.size()) {
        return std::string_view::npos;
    }
    const void* found = std::memchr(text.data() + from, byte, text.size() - from);
    return found == nullptr ? std::string_view::npos : static_cast<const char*>(found) - text.data();
}

// The "=" that ends a key: the first one no backslash escapes. An escape's
// own bytes are passed over; one whose digits hold the "=" is refused later
// either way.
inline std::size_t separatorOf(std::string_view line) {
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

// Hands every entry of a whole file's text to `onEntry(key, value)` in the
// file's order, each field as the file spells it, its escapes not undone
// (unescapeInto does that); comment lines are passed over. False when the
// text is damaged (a line without "=", a NUL byte, no "#end" as the last
// line) or `onEntry` returned false.
template <typename OnEntry>
bool forEachEntryLine(std::string_view text, OnEntry&& onEntry) {
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = findByte(text, lineStart, '\n');
        if (lineEnd == std::string_view::npos) {
            return false;  // the last line was cut short
        }
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line == kEndLine) {
            return lineStart == text.size();
        }
        if (!line.empty() && line[0] == '#') {
            continue;
        }
        if (findByte(line, 0, '\0') != std::string_view::npos) {
            return false;  // a map of C texts cannot hold it, and would write it back as "\x00"
        }
        std::size_t separator = separatorOf(line);
        if (separator == std::string_view::npos || !onEntry(line.substr(0, separator), line.substr(separator + 1))) {
            return false;
        }
    }
    return false;
}

}  // namespace zev
