// Replacing a whole file atomically.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/file_result.h"

namespace platform {

// What a temporary file's name adds to its target's name at most: a target
// name must leave this much room below kLongestFileName.
inline constexpr std::size_t kTemporaryNameRoom = 16;

// Replaces the file at `path` with `content`: the new content is written to
// a new owner-only file beside it (a file without a name while it is
// written, where the file system allows), flushed to disk, and then takes
// the old file's name in one step; the folder is flushed too. A reader sees
// the old file or the new one, whatever happens to the writer. On failure
// the old file is left as it was and the new one removed. A `path` that
// names a folder is AccessDenied.
FileResult replaceFileAtomically(const char* path, std::string_view content);

// Removes the temporary files of `path`'s target that a writer killed in
// the middle of a replace left more than a minute ago, and only those: the
// caller's own files beside it, and another target's, stay.
void removeStaleTemporaryFiles(const char* path);

}  // namespace platform
