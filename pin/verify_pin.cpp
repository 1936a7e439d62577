#include "pin/code_key.h"
#include "pin/codes.h"
#include "pin/stored_code.h"
#include "platform/constant_time.h"

namespace pin {
namespace {

// Before a token holds a code of this kind, the default PIN setting stands
// in for it; with no default, nothing matches.
bool codeMatches(store::Token& token, const store::Configuration& configuration, int32_t kind,
                 const char* code) {
    if (auto stored = token.value(keyOfKind(kind))) {
        return matchesStored(*stored, code);
    }
    const auto& defaultPin = configuration.defaultPin;
    return defaultPin.has_value() && platform::ct::secretsEqual(*defaultPin, code);
}

}  // namespace

bool verifyCode(store::Token& token, const store::Configuration& configuration,
                const store::Tracer& tracer, int32_t kind, const char* code) {
    if (codeMatches(token, configuration, kind, code)) {
        FERRANDEL_TRACE(tracer, "VerifyPIN", "<-- VerifyPIN");
        return true;
    }
    FERRANDEL_TRACE(tracer, "VerifyPIN", "error VERIFY_PIN 0x01");
    return false;
}

}  // namespace pin
