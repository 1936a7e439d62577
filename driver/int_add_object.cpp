/*
 * Runs the token's addObject under two nested handlers. The inner one must see a token failure
 * first, or the outer would flatten its status to VSC_E_FAILED.
 */
#include "driver/int_add_object.h"

#include "driver/guard.h"
#include "driver/process_state.h"
#include "store/add_object.h"

// Hosts size their buffers by the first constant, the store by the second.
static_assert(VSC_ID_BUFFER_SIZE == store::kIdBufferSize);

// The private flag has no effect: every object is stored the same way.
int32_t Int_AddObject(CardHandle card, const ZEVByteArray& value, bool, int32_t addMode, const char* name,
                      char* idBuffer) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    driver::Driver& driver = driver::instance();
    return driver::guarded([&] {
        return driver::tokenStatus([&] {
            driver.token().addObject(driver.tracer(), driver::handleValue(card), value, addMode, name,
                                     idBuffer);
        });
    });
}
