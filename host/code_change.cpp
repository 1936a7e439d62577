/*
 * Changes a code through the driver, then drops the connection and verifies the code on a new one,
 * so the answer does not rest on what the old connection held.
 */
#include "host/code_change.h"

namespace host {

CodeCheck confirmStored(CardConnection& connection, int32_t kind, const char* code) {
    CodeCheck check;
    check.status = connection.reconnect();
    // The code was not tried here: stored keeps its default No, and status is the failed
    // connect's.
    if (check.status != VSC_OK) {
        return check;
    }
    auto verify = connection.driver().get<SLOT_VERIFY_PIN>();
    check.status = verify != nullptr ? verify(connection.card(), kind, code) : VSC_E_FAILED;
    check.stored = check.status == VSC_OK ? CodeStored::Yes : CodeStored::No;
    return check;
}

CodeCheck changeCode(CardConnection& connection, int32_t kind, const char* code) {
    auto change = connection.driver().get<SLOT_CHANGE_PIN>();
    if (change == nullptr) {
        return CodeCheck{CodeStored::No, VSC_E_FAILED};
    }
    // ChangePIN reports no failed save, but a lock it could not take it does.
    if (int32_t changed = change(connection.card(), kind, code); changed != VSC_OK) {
        // Returns before the reconnect, so the caller's connection stays open.
        return CodeCheck{CodeStored::Refused, changed};
    }
    return confirmStored(connection, kind, code);
}

}  // namespace host
