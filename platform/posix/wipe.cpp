/*
 * Uses explicit_bzero because a plain memset of memory about to be freed may be optimized away.
 */
#include "platform/wipe.h"

#include <string.h>

namespace platform {

void wipeMemory(void* data, std::size_t size) noexcept {
    explicit_bzero(data, size);
}

}  // namespace platform
