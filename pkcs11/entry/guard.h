// The one boundary between clients and the module's code: every entry
// point runs its body here, with the module's lifecycle held (shared, or
// alone for C_Initialize and C_Finalize), and whatever the body throws
// becomes the entry point's CKR_ result.
#pragma once

#include <exception>
#include <mutex>
#include <new>
#include <algorithm>
#include <cstring>
#include <string>

#include "pkcs11/base/module_error.h"
#include "pkcs11/entry/module_state.h"

namespace p11 {

// Whatever the body throws becomes its CKR_ result.
template <typename Body>
CK_RV caught(Body&& body) {
    try {
        return body();
    } catch (const ModuleError& error) {
        return error.code;
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

template <typename Body>
CK_RV guarded(Body&& body) {
    return caught([&] {
        ModuleState& module = state();
        InGate hold(module.lifecycle);
        requireInitialized(module);
        return body(module);
    });
}

// For the calls that set up or tear down the module: they wait for every
// call in flight, and none starts until they are done.
template <typename Body>
CK_RV guardedAlone(Body&& body) {
    return caught([&] {
        ModuleState& module = state();
        AloneInGate hold(module.lifecycle);
        return body(module);
    });
}

// Copies a text into a blank-padded field of a PKCS#11 structure.
template <std::size_t Size>
void padded(unsigned char (&field)[Size], const std::string& text) {
    std::memset(field, ' ', Size);
    std::memcpy(field, text.data(), std::min(Size, text.size()));
}

// The two-call protocol for a result of known bytes: a null buffer asks for
// the length, a short one gets CKR_BUFFER_TOO_SMALL and the length.
CK_RV deliver(const unsigned char* data, std::size_t length, CK_BYTE_PTR buffer, CK_ULONG_PTR bufferLength);

}  // namespace p11
