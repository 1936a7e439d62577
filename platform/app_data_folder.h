// The machine-wide folder in which every reader's token file lies.
#pragma once

#include <cstdint>

#include "platform/path_limits.h"

namespace platform {

// Writes the folder's path into `path` and returns 0; on failure returns a
// negative status, the way a failing HRESULT reads, and leaves `path` as an
// empty text. The folder is created owner-only when it does not exist yet.
// On POSIX it is named by FERRANDEL_DATA_DIR, else /var/lib/ferrandel, and
// a folder that group or others may write to, or that belongs to another
// user than the effective one or root, is refused as access denied.
int32_t getCommonAppDataFolder(char (&path)[kMaxPath]);

// The separator between a folder and a name inside it.
extern const char kPathSeparator;

}  // namespace platform
