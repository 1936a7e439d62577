#include "driver/process_state.h"

#include <atomic>

#include "driver/entry_point.h"
#include "platform/fork_handlers.h"

namespace driver {
namespace {

// Constant-initialised and with nothing to destroy, so that it still reads
// true after every other object of the library is gone.
constinit std::atomic<bool> torn{false};

Driver loaded;

// The forking thread takes the token as any operation does, and the state
// of the thread that raises halves, so the child never starts with either
// held by a thread that the child does not have.
void holdForFork() {
    if (!stateAlive()) return;
    instance().token().holdForFork();
    instance().keptRsaState().halfWorker.holdForFork();
}

void releaseInParent() {
    if (!stateAlive()) return;
    instance().keptRsaState().halfWorker.releaseAfterFork();
    instance().token().releaseAfterFork();
}

void releaseInChild() {
    if (!stateAlive()) return;
    instance().keptRsaState().halfWorker.renewInChild();
    instance().token().releaseAfterFork();
}

}  // namespace

Driver::Driver() : entry_(&entryPoint) {
    platform::setForkHandlers(&holdForFork, &releaseInParent, &releaseInChild);
}

// The members go after this: the detach step first, the token last.
Driver::~Driver() {
    torn = true;
}

bool stateAlive() {
    return !torn;
}

Driver& instance() {
    return loaded;
}

}  // namespace driver
