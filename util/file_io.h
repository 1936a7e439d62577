// Whole-file reads and atomic whole-file replacement, with ZEVResult codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "secure_allocator.h"

namespace zev {

// Reads the regular file at `path` whole into `content`.
int32_t readWholeFile(const char* path, SecureString& content);

// Replaces the file at `path` with `content`: writes a new owner-only file
// beside it, flushes it to disk, renames it over the old one and flushes the
// folder. On failure the old file is left as it was and the new one removed.
int32_t replaceFileAtomically(const char* path, std::string_view content);

}  // namespace zev
