#include "platform/read_to_end.h"

#include <algorithm>

namespace platform {

FileResult readToEnd(std::uint64_t expectedSize, std::size_t maxSize, ReadBuffer& content,
                     const ReadSome& readSome) {
    if (expectedSize > maxSize) {
        return FileResult::TooLarge;
    }
    // One byte more than the size lets the read see the end without
    // growing; a file that grows meanwhile is read on.
    std::size_t size = static_cast<std::size_t>(expectedSize) + 1;
    char* data = content.resize(size);
    std::size_t used = 0;
    for (;;) {
        if (used == size) {
            if (used > maxSize) {
                return FileResult::TooLarge;
            }
            size = std::min<std::size_t>(used * 2, maxSize + 1);
            data = content.resize(size);
        }
        std::size_t got = 0;
        if (!readSome(data + used, size - used, got)) {
            return FileResult::ReadFault;
        }
        if (got == 0) break;
        used += got;
    }
    content.resize(used);
    return FileResult::Ok;
}

}  // namespace platform
