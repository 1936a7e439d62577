/*
 * Picks the status for a token failure that tokenStatus has caught, by its reason alone or from
 * the result it carries.
 */
#include "driver/guard.h"

namespace driver {

int32_t statusOf(const store::TokenFailure& failure) {
    switch (failure.reason()) {
        case store::TokenFailure::Reason::BadReaderName:
        case store::TokenFailure::Reason::ReservedKey:
            return VSC_E_BAD_ARGS;
        case store::TokenFailure::Reason::DataFolder:
        case store::TokenFailure::Reason::Load:
        case store::TokenFailure::Reason::Save:
            return failure.result();
        case store::TokenFailure::Reason::Busy:
            return VSC_E_FAILED;
    }
    // Reached only for a reason that no case lists.
    return VSC_E_FAILED;
}

}  // namespace driver
