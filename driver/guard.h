// Where the exports turn what happened inside into the status a host is
// told: the catch-all guard, and the status of each kind of token failure.
#pragma once

#include <cstdint>
#include <utility>

#include "ferrandel.h"
#include "store/token_failure.h"

namespace driver {

// The guard of the exports that have one: any exception becomes
// VSC_E_FAILED, and nothing is traced.
template <typename Work>
int32_t guarded(Work&& work) noexcept {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        return VSC_E_FAILED;
    }
}

// The load's or the save's own result and the folder's status pass through
// unchanged; a name the token refuses is a bad argument; a token whose lock
// another program kept through the whole wait is VSC_E_FAILED.
int32_t statusOf(const store::TokenFailure& failure);

// VSC_OK when the work is done, the status of the token failure it raised
// otherwise. Any other exception passes on to the caller.
template <typename Work>
int32_t tokenStatus(Work&& work) {
    try {
        std::forward<Work>(work)();
        return VSC_OK;
    } catch (const store::TokenFailure& failure) {
        return statusOf(failure);
    }
}

}  // namespace driver
