// The number the system gives the calling thread.
#pragma once

#include <cstdint>

namespace platform {

// The system's own thread number (as tools such as top or the debugger show
// it), not a C++ library's.
uint64_t currentThreadId();

}  // namespace platform
