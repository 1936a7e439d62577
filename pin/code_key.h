// Which token key a kind of code lives under.
#pragma once

#include <cstdint>

#include "ferrandel.h"
#include "store/token_file.h"

namespace pin {

// Kind 1 is the user PIN; every other kind, whatever its value, the PUK.
inline const char* keyOfKind(int32_t kind) {
    return kind == VSC_KIND_PIN ? store::kPinKey : store::kPukKey;
}

}  // namespace pin
