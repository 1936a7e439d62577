/*
 * Answers no in every case: on Windows the library may not keep threads.
 */
#include "platform/library_threads.h"

namespace platform {

bool libraryMayKeepThreads() {
    return false;
}

}  // namespace platform
