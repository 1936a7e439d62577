/*
 * Judges a folder by its permissions: whether this process may enter it, and who besides its user
 * and root may change what it holds.
 */
#include "platform/folder_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// X_OK on a folder is the right to pass through it, not to list it.
int folderEntryError(const char* folder) {
    return ::access(folder, X_OK) == 0 ? 0 : errno;
}

FolderTrust folderTrust(const char* folder) {
    FolderTrust trust;
    struct stat info {};
    if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
        return trust;
    }
    // Ownership is tested first, so a stranger's folder that is also group-writable reports
    // AnotherOwner.
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        trust.changers = FolderChangers::AnotherOwner;
        trust.owner = std::to_string(info.st_uid);
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        trust.changers = FolderChangers::GroupOrOthers;
    }
    return trust;
}

}  // namespace platform
