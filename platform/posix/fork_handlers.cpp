#include "platform/fork_handlers.h"

#include <pthread.h>

namespace platform {

// pthread_atfork, called from inside a shared library, passes the library's
// handle along: the C library drops the handlers when it is unloaded.
void setForkHandlers(ForkStep prepare, ForkStep parent, ForkStep child) {
    ::pthread_atfork(prepare, parent, child);
}

}  // namespace platform
