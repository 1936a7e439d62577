#include "platform/constant_time.h"

namespace platform::ct {

bool secretsEqual(std::string_view expected, std::string_view offered) noexcept {
    const bool sameLength = expected.size() == offered.size();
    // Of another length, the offered text cannot match; the expected text is
    // then compared with itself so that the work stays the same.
    const std::string_view other = sameLength ? offered : expected;
    // Read through volatile, so that the optimiser cannot stop at the first
    // difference: every byte is read and folded in.
    const auto* expectedBytes = reinterpret_cast<const volatile unsigned char*>(expected.data());
    const auto* otherBytes = reinterpret_cast<const volatile unsigned char*>(other.data());
    unsigned char difference = 0;
    for (std::size_t index = 0; index < expected.size(); ++index) {
        difference |= static_cast<unsigned char>(expectedBytes[index] ^ otherBytes[index]);
    }
    return (isZero(difference) & equal(expected.size(), offered.size())) != 0;
}

}  // namespace platform::ct
