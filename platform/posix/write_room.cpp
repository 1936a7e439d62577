#include "platform/write_room.h"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>

namespace platform {

std::optional<uint64_t> writeRoomIn(const char* folder) {
    std::optional<uint64_t> room;
    struct statvfs space {};
    if (::statvfs(folder, &space) == 0) {
        room = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
    }
    // A file size limit below the free space is the nearer wall.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        room = std::min(room.value_or(UINT64_MAX), static_cast<uint64_t>(limit.rlim_cur));
    }
    return room;
}

}  // namespace platform
