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

// The forking thread takes the token as any operation does, so the child
// never starts with it held by a thread that the child does not have.
void holdTokenForFork() {
    if (stateAlive()) instance().token().holdForFork();
}

void releaseTokenAfterFork() {
    if (stateAlive()) instance().token().releaseAfterFork();
}

}  // namespace

Driver::Driver() : entry_(&entryPoint) {
    platform::setForkHandlers(&holdTokenForFork, &releaseTokenAfterFork, &releaseTokenAfterFork);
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
