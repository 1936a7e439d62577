// The machine-wide folder in which every reader's token file lies.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Room for a whole path, terminating NUL included.
inline constexpr std::size_t kMaxPath = 260;

// Writes the folder's path into `path` and returns 0; on failure returns a
// negative status and leaves `path` as an empty text. The folder is named by
// FERRANDEL_DATA_DIR, else /var/lib/ferrandel, and is created owner-only
// when it does not exist yet.
int32_t getCommonAppDataFolder(char (&path)[kMaxPath]);

// A failing system call's errno as a negative status, the way the platform
// reports failures from the folder look-up.
int32_t statusFromErrno(int error);

}  // namespace platform
