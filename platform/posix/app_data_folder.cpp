#include "platform/app_data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/folder_entry.h"
#include "platform/posix/errno_result.h"

namespace platform {
namespace {

using posix::statusFromErrno;

constexpr const char* kDefaultFolder = "/var/lib/ferrandel";

// Whoever may write to the folder may put a token file of their own, or a
// link, in place of the user's: only the user and root may.
bool othersMayChange(const char* folder) {
    return folderTrust(folder).changers != FolderChangers::OnlyTrusted;
}

}  // namespace

const char kPathSeparator = '/';

int32_t getCommonAppDataFolder(char (&path)[kMaxPath]) {
    path[0] = '\0';
    const char* folder = std::getenv("FERRANDEL_DATA_DIR");
    if (folder == nullptr || folder[0] == '\0') {
        folder = kDefaultFolder;
    }
    std::size_t length = std::strlen(folder);
    if (length >= kMaxPath) {
        return statusFromErrno(ENAMETOOLONG);
    }

    struct stat info {};
    if (stat(folder, &info) != 0) {
        if (errno != ENOENT) {
            return statusFromErrno(errno);
        }
        if (mkdir(folder, 0700) != 0) {
            // Another process may have made it since the look: then it is
            // there to use. A link to nothing fails the second look too, as
            // "not found" rather than "exists".
            if (errno != EEXIST || stat(folder, &info) != 0) {
                return statusFromErrno(errno);
            }
            if (!S_ISDIR(info.st_mode)) {
                return statusFromErrno(ENOTDIR);
            }
            if (othersMayChange(folder)) {
                return statusFromErrno(EACCES);
            }
        }
    } else if (!S_ISDIR(info.st_mode)) {
        return statusFromErrno(ENOTDIR);
    } else if (othersMayChange(folder)) {
        return statusFromErrno(EACCES);
    }

    std::memcpy(path, folder, length + 1);
    return 0;
}

}  // namespace platform
