#include "tests/support/token_text_reference.h"

#include <cctype>
#include <cstdlib>

namespace testing_support {
namespace {

// Undoes the escapes of `field`; nullopt if one is wrong.
std::optional<std::string> unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '=': out += '='; break;
            case '#': out += '#'; break;
            case 'x': {
                if (field.size() < i + 3) return std::nullopt;
                std::string digits = field.substr(i + 1, 2);
                if (!std::isxdigit(static_cast<unsigned char>(digits[0])) ||
                    !std::isxdigit(static_cast<unsigned char>(digits[1])) || digits == "00") {
                    return std::nullopt;
                }
                out += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// The position of the first "=" that no backslash escapes, or npos.
std::size_t separatorOf(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '=') {
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

std::optional<std::map<std::string, std::string>> referenceTokenEntries(const std::string& text) {
    if (text.find('\0') != std::string::npos) return std::nullopt;
    std::map<std::string, std::string> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return std::nullopt;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line == "#end") {
            if (start != text.size()) return std::nullopt;
            return entries;
        }
        if (!line.empty() && line[0] == '#') continue;
        std::size_t separator = separatorOf(line);
        if (separator == std::string::npos) return std::nullopt;
        auto key = unescape(line.substr(0, separator));
        auto value = unescape(line.substr(separator + 1));
        if (!key || !value) return std::nullopt;
        entries[*key] = *value;
    }
    return std::nullopt;
}

}  // namespace testing_support
