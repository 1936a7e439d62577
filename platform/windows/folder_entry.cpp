#include "platform/folder_entry.h"

#include <windows.h>

#include <cerrno>

namespace platform {

// Windows has no right to enter a folder apart from reading it: a folder
// that is there may be entered, and the file's own rights say the rest.
int folderEntryError(const char* folder) {
    DWORD attributes = ::GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return ENOENT;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

// The machine's folder carries the machine's own rights: no rule of ours.
FolderTrust folderTrust(const char*) {
    return FolderTrust{};
}

}  // namespace platform
