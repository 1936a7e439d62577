/*
 * Uses SecureZeroMemory, as a plain memset before a free may be dropped.
 */
#include "platform/wipe.h"

#include <windows.h>

namespace platform {

void wipeMemory(void* data, std::size_t size) noexcept {
    ::SecureZeroMemory(data, size);
}

}  // namespace platform
