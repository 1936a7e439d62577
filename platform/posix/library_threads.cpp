/*
 * The answer on POSIX is a constant yes; nothing is probed.
 */
#include "platform/library_threads.h"

namespace platform {

bool libraryMayKeepThreads() {
    return true;
}

}  // namespace platform
