// Wiping memory that held a secret.
#pragma once

#include <cstddef>

namespace platform {

// Overwrites `size` bytes at `data` with zeros in a way the optimiser may
// not drop, at the speed of memset.
void wipeMemory(void* data, std::size_t size) noexcept;

}  // namespace platform
