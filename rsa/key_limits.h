// The modulus sizes the card works with.
#pragma once

namespace rsa {

// Below this the key generation itself refuses.
inline constexpr int kSmallestModulusBits = 16;

// Generating a larger key would keep the caller's thread busy for hours, and
// a larger imported modulus would make one private-key operation take
// minutes: both are refused.
inline constexpr int kLargestModulusBits = 16384;

}  // namespace rsa
