/*
 * Loads a properties file in two steps and reports only whether it was well formed. The whole file
 * is first read into one string, then split into lines of escaped key=value text that must finish
 * with an "#end" line. Entries collect in a map that reaches the caller's only on success.
 */
#include "bench/previous_token_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "util/properties_format.h"

namespace bench {
namespace {

using zev::PropertyEntries;
using zev::SecureString;

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

// Unescapes from `position` onwards into `out`. A key stops at the first bare '=', with `position`
// still on it, and fails if the line ends first; a value runs to the end of the line and may hold
// a bare '='. Raw NUL bytes, unknown escapes and cut-off escapes fail.
template <typename Text>
bool readEscaped(std::string_view line, std::size_t& position, bool isKey, Text& out) {
    while (position < line.size()) {
        char c = line[position];
        if (isKey && c == '=') {
            return true;
        }
        ++position;
        if (c == '\0') {
            return false;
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
                // Refuses \x00, in line with the refusal of a raw NUL above.
                if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
                // For \x3d the digits are 3 and 13, and 3 << 4 | 13 is 61, the character '='.
                out += static_cast<char>(high << 4 | low);
                position += 2;
                break;
            }
            default: return false;
        }
    }
    return !isKey;
}

bool parse(std::string_view text, PropertyEntries& entries) {
    PropertyEntries parsed;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        // Every line, "#end" included, needs its newline, so a file cut off in mid-line fails.
        if (lineEnd == std::string_view::npos) {
            return false;
        }
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line == "#end") {
            // Nothing may follow the end marker.
            if (lineStart != text.size()) {
                return false;
            }
            entries.swap(parsed);
            return true;
        }
        // A key that begins with '#' has to be written as \#, or its line is skipped here as a
        // comment. An empty line goes on to readEscaped and fails there for want of an '='.
        if (!line.empty() && line[0] == '#') {
            continue;
        }
        std::string key;
        SecureString value;
        std::size_t position = 0;
        if (!readEscaped(line, position, true, key)) {
            return false;
        }
        // Steps over the '=' on which the key stopped.
        ++position;
        if (!readEscaped(line, position, false, value)) {
            return false;
        }
        // A repeated key keeps its last value.
        parsed.insert_or_assign(std::move(key), std::move(value));
    }
    return false;
}

// Into a wiping string of the file's size and one byte, as the utility
// library reads it for both loads.
bool readInto(const std::string& path, SecureString& text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    // The spare byte lets the loop meet the end of the file: with 100 bytes in 101, a further read
    // returns 0 and ends it. It also keeps the buffer from being empty for an empty file, which
    // parse then refuses.
    text.assign(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
        ssize_t count = ::read(fd, text.data() + used, text.size() - used);
        if (count <= 0) break;
        used += static_cast<std::size_t>(count);
    }
    ::close(fd);
    text.resize(used);
    return true;
}

}  // namespace

bool previousTokenLoad(const std::string& path) {
    SecureString text;
    PropertyEntries entries;
    return readInto(path, text) && parse(text, entries);
}

}  // namespace bench
