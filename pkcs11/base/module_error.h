// Failures inside the module. Code beneath the entry points throws a
// ModuleError naming the result the client is to get; the one guard around
// every entry point turns it into the return value.
#pragma once

#include <p11-kit/pkcs11.h>

namespace p11 {

struct ModuleError {
    CK_RV code;
};

[[noreturn]] inline void fail(CK_RV code) {
    throw ModuleError{code};
}

inline void require(bool condition, CK_RV code) {
    if (!condition) {
        fail(code);
    }
}

}  // namespace p11
