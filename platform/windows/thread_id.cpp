/*
 * Widens the DWORD id that Windows gives to 64 bits.
 */
#include "platform/thread_id.h"

#include <windows.h>

namespace platform {

uint64_t currentThreadId() {
    return ::GetCurrentThreadId();
}

}  // namespace platform
