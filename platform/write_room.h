// How much more a file in a folder may grow, to tell a save that failed for
// want of room from one that failed for another reason.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The bytes the calling process may still write in `folder`: the space the
// file system gives it there, less where the process's own limit on a
// file's size is lower. None when the system cannot tell.
std::optional<uint64_t> writeRoomIn(const char* folder);

}  // namespace platform
