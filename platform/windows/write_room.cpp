#include "platform/write_room.h"

#include <windows.h>

namespace platform {

// Windows has no limit of a process's own on a file's size: the free space
// the caller's quota leaves is all.
std::optional<uint64_t> writeRoomIn(const char* folder) {
    ULARGE_INTEGER freeToCaller{};
    if (!::GetDiskFreeSpaceExA(folder, &freeToCaller, nullptr, nullptr)) {
        return std::nullopt;
    }
    return freeToCaller.QuadPart;
}

}  // namespace platform
