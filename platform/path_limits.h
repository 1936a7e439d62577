// How long paths and names may be.
#pragma once

#include <cstddef>

namespace platform {

// Room for a whole path, terminating NUL included.
inline constexpr std::size_t kMaxPath = 260;

// The longest single name in a folder, without NUL; both Linux file systems
// and NTFS allow 255.
inline constexpr std::size_t kLongestFileName = 255;

}  // namespace platform
