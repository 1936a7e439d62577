#include "pin/secret_compare.h"

#include <cryptopp/misc.h>

namespace pin {

bool secretsEqual(std::string_view expected, std::string_view offered) {
    const bool sameLength = expected.size() == offered.size();
    const auto* expectedBytes = reinterpret_cast<const CryptoPP::byte*>(expected.data());
    // Of another length, the offered text cannot match; the expected text is
    // then compared with itself so that the work stays the same.
    const auto* offeredBytes =
        sameLength ? reinterpret_cast<const CryptoPP::byte*>(offered.data()) : expectedBytes;
    const bool sameBytes = CryptoPP::VerifyBufsEqual(expectedBytes, offeredBytes, expected.size());
    return sameBytes && sameLength;
}

}  // namespace pin
