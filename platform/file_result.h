// How a file operation of the platform ended.
#pragma once

namespace platform {

enum class FileResult {
    Ok,
    NotFound,      // no such file
    PathNotFound,  // a folder on the way is missing or not a folder
    AccessDenied,  // not allowed, read-only, a folder, or not a regular file
    TooLarge,      // beyond the bound the caller gave
    ReadFault,
    WriteFault,
    DiskFull,      // no room, or over a quota or a size limit
    BadPath,       // a name too long, or a loop of links
    Busy,          // a lock that another holder has
};

}  // namespace platform
