// The start-up configuration: read once from the registry when the library
// is loaded, consulted by every operation after that.
#pragma once

#include <cstdint>
#include <optional>

#include "zev2.h"

namespace store {

struct Configuration {
    int32_t traceFlag = 0;
    // Stands in for a PIN or PUK that the token does not hold.
    std::optional<zev::SecureString> defaultPin;
};

}  // namespace store
