// What a failing system call's errno means to the callers of the platform.
#pragma once

#include <cstdint>

#include "platform/file_result.h"

namespace platform::posix {

// `otherwise` for the errors that have no result of their own: the read or
// write fault of the operation at hand.
FileResult fileResultFromErrno(int error, FileResult otherwise);

// errno as a negative status, the way a failing HRESULT reads.
int32_t statusFromErrno(int error);

}  // namespace platform::posix
