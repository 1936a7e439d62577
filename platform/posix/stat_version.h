// A file's version as stat tells it.
#pragma once

#include <sys/stat.h>

#include "platform/file_version.h"

namespace platform::posix {

// Works on a stat result the caller already has, from a path or an open descriptor alike, so it
// cannot fail itself.
inline FileVersion versionOf(const struct stat& info) {
    FileVersion version;
    version.volume = static_cast<uint64_t>(info.st_dev);
    version.fileId = static_cast<uint64_t>(info.st_ino);
    version.size = static_cast<uint64_t>(info.st_size);
    // Seconds become 64-bit first: 3 s and 7 ns make 3000000007.
    version.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return version;
}

}  // namespace platform::posix
