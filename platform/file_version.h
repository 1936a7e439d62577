// What tells one version of a file from another, cheaply.
#pragma once

#include <cstdint>

#include "platform/file_result.h"

namespace platform {

// Every atomic replace makes a new file, so a changed file shows a new
// identity even when its size and time are the same.
struct FileVersion {
    uint64_t volume = 0;  // the device, or the volume's serial number
    uint64_t fileId = 0;  // the inode, or the file index
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0;  // since the platform's epoch

    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// The version of the file at `path`, without opening it for reading.
// NotFound when there is no such file.
FileResult readFileVersion(const char* path, FileVersion& version);

}  // namespace platform
