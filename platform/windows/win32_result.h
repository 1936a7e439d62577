// What a failing Win32 call's error means to the callers of the platform.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/file_result.h"

namespace platform::windows {

// `otherwise` for the errors that have no result of their own: the read or
// write fault of the operation at hand.
FileResult fileResultFromError(DWORD error, FileResult otherwise);

}  // namespace platform::windows
