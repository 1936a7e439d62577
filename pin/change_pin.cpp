// ChangePIN and InitPIN: setting a code. Neither asks for the current one.
#include "driver/trace.h"
#include "ferrandel.h"
#include "pin/code_key.h"
#include "pin/stored_code.h"
#include "store/token_file.h"

int32_t ChangePIN(CardHandle, int32_t kind, const char* newCode) {
    FERRANDEL_TRACE("ChangePIN", "--> ChangePIN");
    if (newCode == nullptr) {
        return VSC_E_BAD_ARGS;  // there is no code to store
    }
    ZEVProperties& map = driver::propertyMap();
    map.putProperty(pin::keyOfKind(kind), pin::storedFormOf(newCode).c_str());
    // A failed save is not reported: the new code holds in the map until
    // Disconnect, and the token file keeps the earlier one.
    store::saveToken(map);
    FERRANDEL_TRACE("ChangePIN", "<-- ChangePIN");
    return VSC_OK;
}

int32_t InitPIN(CardHandle card, const char* newPin) {
    FERRANDEL_TRACE("InitPIN", "--> InitPIN");
    if (newPin == nullptr) {
        return VSC_E_BAD_ARGS;
    }
    try {
        return ChangePIN(card, VSC_KIND_PIN, newPin);
    } catch (...) {
        return VSC_E_FAILED;
    }
}
