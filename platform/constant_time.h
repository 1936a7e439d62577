// The project's one home of constant-time code: the comparison of secrets
// and the branch-free helpers for work on decrypted blocks, in which every
// byte is looked at the same way whatever it holds. The same on every
// system; wiping memory is platform/wipe.h.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::ct {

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

// Whether `offered` equals `expected`, byte for byte. The time taken depends
// on the length of `expected` only: not on where the two differ, nor on
// whether their lengths agree.
bool secretsEqual(std::string_view expected, std::string_view offered) noexcept;

}  // namespace platform::ct
