// A file kept open so that the identity it has stays its own.
#pragma once

#include <cstdint>

#include "platform/file_result.h"
#include "platform/file_version.h"

namespace platform {

// A file system hands the identity of a removed file to the next new file
// at once, and its times are coarse: two versions of a file saved moments
// apart can look alike. While a HeldFile has a file, no other file on the
// volume can take that file's identity, so a file whose version differs
// from the one held is another file, or one changed in place.
class HeldFile {
public:
    HeldFile() noexcept = default;
    ~HeldFile();
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Takes the file at `path` without reading it (no read permission is
    // needed) and records its version. NotFound when there is no such file.
    FileResult hold(const char* path);
    void release() noexcept;
    bool held() const noexcept { return handle_ != kNoHandle; }
    // The version the file had when it was taken.
    const FileVersion& version() const noexcept { return version_; }

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;
    FileVersion version_;
};

}  // namespace platform
