#include "properties_format.h"

#include <cstdint>
#include <cstring>

#include "properties_lines.h"

namespace zev {
namespace {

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
    bool read = forEachEntryLine(text, [&parsed](std::string_view keyField, std::string_view valueField) {
        std::string key;
        SecureString value;
        if (!unescapeInto(key, keyField) || !unescapeInto(value, valueField)) {
            return false;
        }
        addEntry(parsed, std::move(key), std::move(value));
        return true;
    });
    if (read) {
        entries.swap(parsed);
    }
    return read;
}

}  // namespace zev
