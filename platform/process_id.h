// The number the system gives the calling process.
#pragma once

#include <cstdint>

namespace platform {

// Differs in a child of a fork from its parent's, so state that must not
// cross a fork can tell it was made in another process.
uint64_t currentProcessId();

}  // namespace platform
