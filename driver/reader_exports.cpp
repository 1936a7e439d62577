// The reader, the token description and the card events. None of them
// needs a connection.
#include "driver/guard.h"
#include "driver/process_state.h"
#include "reader/reader.h"

int32_t GetSlotList(ZEVStringVector& readers) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    FERRANDEL_TRACE(driver::instance().tracer(), "--> GetSlotList", "%s", "");
    reader::listReaders(readers);
    return VSC_OK;
}

// The reader name is ignored, so every name gets the same description.
int32_t GetTokenInfo(const char*, char* serialNumber, char* label, char* manufacturer, char* model) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    FERRANDEL_TRACE(driver::instance().tracer(), "GetTokenInfo", "--> GetTokenInfo");
    return driver::guarded([&] {
        reader::describeToken(serialNumber, label, manufacturer, model);
        return VSC_OK;
    });
}

int32_t GetATR(const char*, ZEVByteArray& atr) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    // No guard here: an exception would reach the caller.
    reader::answerToReset(atr);
    return VSC_OK;
}

// The status doesn't depend on the reader name or on what is reported: while the driver's state is
// alive, the answer is VSC_OK.
int32_t IsCardInserted(const char*) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    const store::Tracer& tracer = driver::instance().tracer();
    FERRANDEL_TRACE(tracer, "IsCardInserted", "--> IsCardInserted");
    reader::reportCardPresence(tracer);
    return VSC_OK;
}

int32_t waitForCardEvent(const char* readerName, int32_t* event) {
    if (!driver::stateAlive()) return SCARD_E_CANCELLED;
    driver::Driver& driver = driver::instance();
    // A null name is replaced because %s must not be given a null pointer.
    FERRANDEL_TRACE(driver.tracer(), "waitForCardEvent", "--> reader: %s",
                    readerName != nullptr ? readerName : "(null)");
    // The wait and its cancel meet in the driver's one event slot, whichever reader was named.
    reader::waitForCardEvent(driver.eventSlot());
    *event = 0;
    // The wait has no success status: it returns SCARD_E_CANCELLED here with the event set to 0,
    // and also after teardown, when the event is left unwritten.
    return SCARD_E_CANCELLED;
}

int32_t cancelWaitForCardEvent() {
    if (!driver::stateAlive()) return VSC_OK;  // nothing is left to end
    reader::cancelWaitForCardEvent(driver::instance().eventSlot());
    return VSC_OK;
}
