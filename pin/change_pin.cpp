/*
 * Stores the salted hash of the new code under the key its kind selects; a failed save alone is
 * swallowed, and the trace line still follows.
 */
#include "pin/code_key.h"
#include "pin/codes.h"
#include "pin/stored_code.h"

namespace pin {

void changeCode(store::Token& token, const store::Tracer& tracer, int32_t kind, const char* newCode) {
    try {
        token.put(keyOfKind(kind), storedFormOf(newCode).c_str());
    } catch (const store::TokenFailure& failure) {
        if (failure.reason() != store::TokenFailure::Reason::Save) {
            throw;
        }
    }
    FERRANDEL_TRACE(tracer, "ChangePIN", "<-- ChangePIN");
}

}  // namespace pin
