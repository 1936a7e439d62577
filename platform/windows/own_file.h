// Opening a file that only the driver's own programs make: the token's
// files and the trace log. A reparse point (a symbolic link or a junction)
// in the file's place would lead the open to whatever it names; a file that
// another user made or may change would have the driver trust their data.
#pragma once

#include <windows.h>

#include "platform/file_result.h"

namespace platform::windows {

// CreateFileA with the arguments given, never through a reparse point: one
// in the file's place, a folder, anything but a file on disk, or a file
// whose security is not the driver's own (owners_security.h) is closed
// again and AccessDenied, and left as it was. INVALID_HANDLE_VALUE with
// `result` saying why on failure; `otherwise` for an error without a result
// of its own.
HANDLE openOwnFile(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   FileResult otherwise, FileResult& result);

}  // namespace platform::windows
