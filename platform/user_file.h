// A file a user names on a command line, or a standard stream: read and
// written in the system's own calls, so a key read from it lands only in the
// caller's wiped memory. Failures carry the C library's error number.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class UserFile {
public:
    static UserFile standardInput();
    static UserFile standardOutput();
    static UserFile openForReading(const std::string& path);
    // Created, or emptied when it exists. Owner-only narrows an existing
    // file's rights too where the system lets the opener do that (POSIX); on
    // Windows a file made new gets the owner-only rights.
    static UserFile openForWriting(const std::string& path, bool ownerOnly);
    ~UserFile();
    UserFile(UserFile&& other) noexcept : descriptor_(other.descriptor_), owned_(other.owned_), error_(other.error_) {
        other.descriptor_ = -1;
    }
    UserFile(const UserFile&) = delete;
    UserFile& operator=(const UserFile&) = delete;
    UserFile& operator=(UserFile&&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    // The error number of the last failure.
    int error() const { return error_; }

    // Bytes read, 0 at the end, -1 on a fault.
    long read(void* into, std::size_t room);
    // Writes all of it; false on a fault.
    bool writeAll(const void* bytes, std::size_t size);
    // Closes now, so that a failing close (a full disk on a network file
    // system) is seen.
    bool close();

private:
    UserFile(int descriptor, bool owned, int error) : descriptor_(descriptor), owned_(owned), error_(error) {}

    int descriptor_;
    bool owned_;
    int error_;
};

// An error number in the C library's words.
std::string errorNumberText(int error);

}  // namespace platform
