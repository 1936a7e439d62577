/*
 * Widens the DWORD id that Windows gives to 64 bits.
 */
#include "platform/process_id.h"

#include <windows.h>

namespace platform {

uint64_t currentProcessId() {
    return ::GetCurrentProcessId();
}

}  // namespace platform
