/*
 * Takes the three steps and drops them, as Windows has no fork() to run them around.
 */
#include "platform/fork_handlers.h"

namespace platform {

void setForkHandlers(ForkStep, ForkStep, ForkStep) {}

}  // namespace platform
