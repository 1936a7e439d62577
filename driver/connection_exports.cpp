// Connect and Disconnect: binding the token to a reader's token file.
#include "driver/guard.h"
#include "driver/process_state.h"

int32_t Connect(const char* readerName, CardHandle* cardHandle) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    driver::Driver& driver = driver::instance();
    FERRANDEL_TRACE(driver.tracer(), "Connect", "--> Connect");
    int32_t status = driver::tokenStatus([&] { driver.token().connect(readerName); });
    if (status == VSC_OK) {
        *cardHandle = driver.cardHandle();
    }
    return status;
}

// Whatever handle is passed, the one token is disconnected.
int32_t Disconnect(CardHandle card) {
    if (!driver::stateAlive()) return VSC_OK;  // nothing is left to end
    driver::Driver& driver = driver::instance();
    FERRANDEL_TRACE(driver.tracer(), "Disconnect", "--> Disconnect, %p", static_cast<void*>(card));
    driver.token().disconnect();
    // No key of the card stays in memory past its connection.
    driver.keptRsaState().keys.clear();
    FERRANDEL_TRACE(driver.tracer(), "Disconnect", "<-- Disconnect");
    return VSC_OK;
}
