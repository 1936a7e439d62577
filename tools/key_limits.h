// The key sizes the tool makes and imports. The upper bound is the
// driver's: a decryption's message buffer holds what a 4096-bit block can
// carry. Below 1024 bits a key protects nothing.
#pragma once

namespace tool {

inline constexpr unsigned kMinimumModulusBits = 1024;
inline constexpr unsigned kMaximumModulusBits = 4096;

}  // namespace tool
