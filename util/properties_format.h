// The text form of a property map: how ZEVProperties writes and reads files.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "secure_allocator.h"

namespace zev {

using PropertyEntries = std::map<std::string, SecureString, std::less<>>;

// The whole file for these entries, ending with the "#end" line.
SecureString formatProperties(const PropertyEntries& entries, std::string_view header);

// Reads a whole file's text into `entries`. False when the text is damaged:
// a line without "=", an unknown escape, a NUL byte, or no "#end" as the
// last line.
bool parseProperties(std::string_view text, PropertyEntries& entries);

}  // namespace zev
