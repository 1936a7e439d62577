#include "properties_format.h"

#include <optional>

namespace zev {
namespace {

constexpr std::string_view kEndLine = "#end";

template <typename Text>
void appendEscaped(Text& out, std::string_view text, bool isKey) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (isKey && c == '=') {
            out += "\\=";
        } else if (isKey && i == 0 && c == '#') {
            out += "\\#";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

// Undoes the escapes from `position` up to the end of the line, or, for a
// key, up to the first "=" that is not escaped (left at `position`).
template <typename Text>
bool readEscaped(std::string_view line, std::size_t& position, bool isKey, Text& out) {
    while (position < line.size()) {
        char c = line[position];
        if (isKey && c == '=') {
            return true;
        }
        ++position;
        if (c == '\0') {
            return false;  // a map of C texts cannot hold it, and would write it back as "\x00"
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (position >= line.size()) {
            return false;
        }
        char escape = line[position++];
        switch (escape) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '=': out += '='; break;
            case '#': out += '#'; break;
            case 'x': {
                if (position + 2 > line.size()) return false;
                int high = hexValue(line[position]);
                int low = hexValue(line[position + 1]);
                if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
                out += static_cast<char>(high << 4 | low);
                position += 2;
                break;
            }
            default: return false;
        }
    }
    return !isKey;
}

}  // namespace

SecureString formatProperties(const PropertyEntries& entries, std::string_view header) {
    SecureString text;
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
        std::size_t lineEnd = text.find('\n', lineStart);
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
        std::string key;
        SecureString value;
        std::size_t position = 0;
        if (!readEscaped(line, position, true, key)) {
            return false;
        }
        ++position;  // the "=" between key and value
        if (!readEscaped(line, position, false, value)) {
            return false;
        }
        parsed.insert_or_assign(std::move(key), std::move(value));
    }
    return false;
}

}  // namespace zev
