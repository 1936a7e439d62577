#include "platform/folder_entry.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

int folderEntryError(const char* folder) {
    return ::access(folder, X_OK) == 0 ? 0 : errno;
}

}  // namespace platform
