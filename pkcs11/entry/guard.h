// The one boundary between clients and the module's code: every entry
// point runs its body here, with the module's lifecycle held (shared, or
// alone for C_Initialize and C_Finalize), and whatever the body throws
// becomes the entry point's CKR_ result.
#pragma once

#include <exception>
#include <mutex>
#include <new>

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

}  // namespace p11
