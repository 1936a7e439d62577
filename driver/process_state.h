// The driver's process-wide state: the one driver instance, which holds the
// only globals there are and hands them to the operations.
//
// Its parts are built when the library is loaded, in this order: the token
// with its property map, the trace logger, the configuration, the tracer,
// the event slot; then the attach step runs. At unload the detach step runs
// first and the parts are torn down in the reverse order.
#pragma once

#include "ferrandel.h"
#include "platform/library_entry.h"
#include "reader/event_slot.h"
#include "rsa/kept_state.h"
#include "store/configuration.h"
#include "store/token.h"
#include "store/tracer.h"
#include "zev2.h"

namespace driver {

class Driver {
public:
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    store::Token& token() { return token_; }
    ZEVLoggerAdv& traceLogger() { return traceLogger_; }
    // Written by the attach step only, read by every operation.
    store::Configuration& configuration() { return configuration_; }
    const store::Tracer& tracer() const { return tracer_; }
    reader::EventSlot& eventSlot() { return eventSlot_; }
    rsa::KeptState& keptRsaState() { return keptRsaState_; }

    // The card handle's value: the property map's address.
    CardHandle cardHandle() { return static_cast<CardHandle>(token_.address()); }

private:
    store::Token token_;
    ZEVLoggerAdv traceLogger_{"ferrandel.log"};
    store::Configuration configuration_;
    store::Tracer tracer_{traceLogger_, configuration_};
    reader::EventSlot eventSlot_;
    rsa::KeptState keptRsaState_;
    // Last, so that attach runs after everything above is built and detach
    // before any of it is destroyed.
    platform::LibraryEntry entry_;
};

Driver& instance();

// False once the driver's state is torn down: at unload, or at the end of a
// process, where exit handlers that a host set before it loaded the driver
// run later still (OpenSSL ends the PKCS#11 module from one). An export
// called then touches nothing and returns at once.
bool stateAlive();

// A card handle as the number that goes into new object ids.
inline uintptr_t handleValue(CardHandle card) {
    return reinterpret_cast<uintptr_t>(card);
}

}  // namespace driver
