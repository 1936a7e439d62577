// VerifyPIN, ChangePIN and InitPIN.
#include "driver/guard.h"
#include "driver/process_state.h"
#include "pin/code_key.h"
#include "pin/codes.h"

// The host's kind is handed on unconverted, so both sides must use the same number for the user
// PIN.
static_assert(VSC_KIND_PIN == pin::kUserPinKind);

int32_t VerifyPIN(CardHandle, int32_t kind, const char* code) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    driver::Driver& driver = driver::instance();
    FERRANDEL_TRACE(driver.tracer(), "VerifyPIN", "--> VerifyPIN");
    if (code == nullptr) {
        return VSC_E_BAD_ARGS;
    }
    // A wrong code is a normal result, not an exception. With no tokenStatus inside, a token
    // failure ends as VSC_E_FAILED here, whatever its reason.
    return driver::guarded([&] {
        bool matches = pin::verifyCode(driver.token(), driver.configuration(), driver.tracer(), kind, code);
        return matches ? VSC_OK : VSC_SW_PIN_REJECTED;
    });
}

int32_t ChangePIN(CardHandle, int32_t kind, const char* newCode) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    driver::Driver& driver = driver::instance();
    FERRANDEL_TRACE(driver.tracer(), "ChangePIN", "--> ChangePIN");
    if (newCode == nullptr) {
        return VSC_E_BAD_ARGS;  // there is no code to store
    }
    // Only token failures become a status here; any other exception passes on to the caller.
    return driver::tokenStatus([&] { pin::changeCode(driver.token(), driver.tracer(), kind, newCode); });
}

// Sets the user PIN as ChangePIN does, and traces ChangePIN's lines inside
// its own, as its trace has always shown.
int32_t InitPIN(CardHandle, const char* newPin) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    driver::Driver& driver = driver::instance();
    FERRANDEL_TRACE(driver.tracer(), "InitPIN", "--> InitPIN");
    if (newPin == nullptr) {
        return VSC_E_BAD_ARGS;
    }
    // Unlike in ChangePIN, the outer guard also turns exceptions other than token failures into
    // VSC_E_FAILED. The kind is fixed, so this export can't change the PUK.
    return driver::guarded([&] {
        FERRANDEL_TRACE(driver.tracer(), "ChangePIN", "--> ChangePIN");
        return driver::tokenStatus(
            [&] { pin::changeCode(driver.token(), driver.tracer(), pin::kUserPinKind, newPin); });
    });
}
