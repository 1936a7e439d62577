// The key sizes the tool makes and imports. Below 1024 bits a key protects
// nothing. The upper bound is the tool's own, well below the driver's 16384
// bits: beyond 4096 bits making a key is a long wait and every private-key
// operation slow, for a size that common clients do not ask for.
#pragma once

namespace tool {

inline constexpr unsigned kMinimumModulusBits = 1024;
inline constexpr unsigned kMaximumModulusBits = 4096;

}  // namespace tool
