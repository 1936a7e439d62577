// VerifyPIN: whether the host's code is the stored one. It keeps no login
// state and counts no failures: each attempt is judged like the first.
#include "driver/trace.h"
#include "ferrandel.h"
#include "pin/code_key.h"
#include "pin/secret_compare.h"
#include "pin/stored_code.h"

namespace {

// Before a token holds a code of this kind, the default PIN setting stands
// in for it; with no default, nothing matches.
bool codeMatches(int32_t kind, const char* code) {
    if (const char* stored = driver::propertyMap().getProperty(pin::keyOfKind(kind), nullptr)) {
        return pin::matchesStored(stored, code);
    }
    const auto& defaultPin = driver::configuration().defaultPin;
    return defaultPin.has_value() && pin::secretsEqual(*defaultPin, code);
}

}  // namespace

int32_t VerifyPIN(CardHandle, int32_t kind, const char* code) {
    FERRANDEL_TRACE("VerifyPIN", "--> VerifyPIN");
    if (code == nullptr) {
        return VSC_E_BAD_ARGS;
    }
    try {
        if (codeMatches(kind, code)) {
            FERRANDEL_TRACE("VerifyPIN", "<-- VerifyPIN");
            return VSC_OK;
        }
        FERRANDEL_TRACE("VerifyPIN", "error VERIFY_PIN 0x01");
        return VSC_SW_PIN_REJECTED;
    } catch (...) {
        return VSC_E_FAILED;
    }
}
