/*
 * Forwards each wipe to the platform layer, whose header secure_allocator.h doesn't include.
 */
#include "platform/wipe.h"

#include "secure_allocator.h"

namespace zev {

void wipe(void* data, std::size_t size) noexcept {
    platform::wipeMemory(data, size);
}

}  // namespace zev
