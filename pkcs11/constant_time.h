// Branch-free helpers for the work on decrypted blocks: every byte is
// looked at the same way whatever it holds.
#pragma once

#include <cstddef>

namespace p11::ct {

// All ones when the condition holds, else zero.
inline std::size_t isZero(std::size_t value) {
    return ((~value & (value - 1)) >> (sizeof(std::size_t) * 8 - 1)) * ~std::size_t{0};
}
inline std::size_t equal(std::size_t a, std::size_t b) {
    return isZero(a ^ b);
}
// a < b, for values below 2^(bits - 1).
inline std::size_t less(std::size_t a, std::size_t b) {
    return ((a - b) >> (sizeof(std::size_t) * 8 - 1)) * ~std::size_t{0};
}
inline std::size_t select(std::size_t mask, std::size_t whenSet, std::size_t whenClear) {
    return (mask & whenSet) | (~mask & whenClear);
}

}  // namespace p11::ct
