// The token file format read as its definition says, written apart from the
// library's own parser so that the two can be held against each other.
//
// A file is lines ending in "\n". The line "#end" ends it and must be the
// last; any other line that begins with "#" is a comment. Every other line is
// key "=" value, the key ending at the first "=" that no backslash escapes.
// Escapes: "\\", "\n", "\r", "\=", "\#" and "\x" with two hex digits other
// than "00". A NUL byte anywhere, an unknown or cut escape, or a line with no
// "=" makes the whole file damaged.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace testing_support {

std::optional<std::map<std::string, std::string>> referenceTokenEntries(const std::string& text);

}  // namespace testing_support
