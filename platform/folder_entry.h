// Whether a folder may be entered by this process's user, for a message
// that says why a file in it cannot be reached.
#pragma once

namespace platform {

// 0 when it may be entered; else the C library's error number of the look.
int folderEntryError(const char* folder);

}  // namespace platform
