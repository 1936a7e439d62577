// Which token key a kind of code lives under.
#pragma once

#include <cstdint>

#include "store/token_file.h"

namespace pin {

// The kind of code that is the user PIN; every other kind is the PUK.
inline constexpr int32_t kUserPinKind = 1;

inline const char* keyOfKind(int32_t kind) {
    return kind == kUserPinKind ? store::kPinKey : store::kPukKey;
}

}  // namespace pin
