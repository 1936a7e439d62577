// A file that texts are appended to, as a log is.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

class AppendFile {
public:
    // Opens the file, creating it owner-only when missing; null when it
    // cannot be opened, and when a link or anything but a regular file of
    // the effective user is in its place. A relative path lies in the
    // current folder.
    static std::unique_ptr<AppendFile> open(const char* path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Writes `text` at the end of the file in one write, so that texts that
    // other processes append at the same time never split it. False when
    // it could not be written whole.
    bool append(std::string_view text);

private:
    explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
    // The platform's own handle of the open file.
    std::intptr_t handle_;
};

}  // namespace platform
