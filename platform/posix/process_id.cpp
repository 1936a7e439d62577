/*
 * Asks getpid on each call, so a forked child gets its own number.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace platform {

uint64_t currentProcessId() {
    return static_cast<uint64_t>(::getpid());
}

}  // namespace platform
