#include "tools/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/tool_error.h"

namespace tool {
namespace {

ToolError fileError(const char* action, const std::string& path, int error) {
    return ToolError(std::string("cannot ") + action + " " + path + ": " + std::strerror(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~Descriptor() {
        if (owned_ && fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failing close (a full disk on NFS) is seen.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return !owned_ || ::close(fd) == 0;
    }

private:
    int fd_;
    bool owned_;
};

}  // namespace

CryptoPP::SecByteBlock readFileBytes(const std::string& path) {
    bool standardInput = path == "-";
    Descriptor file(standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC), !standardInput);
    if (file.get() < 0) {
        throw fileError("read", path, errno);
    }
    CryptoPP::SecByteBlock content(8192);
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            content.Grow(content.size() * 2);
        }
        ssize_t count = ::read(file.get(), content.data() + used, content.size() - used);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw fileError("read", path, errno);
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    content.resize(used);
    return content;
}

void writeFileBytes(const std::string& path, const unsigned char* bytes, std::size_t size, FileAccess access) {
    bool standardOutput = path == "-";
    mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    Descriptor file(standardOutput ? STDOUT_FILENO
                                   : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode),
                    !standardOutput);
    if (file.get() < 0) {
        throw fileError("write", path, errno);
    }
    // An existing file keeps its mode through O_CREAT: narrow it ourselves.
    if (!standardOutput && access == FileAccess::OwnerOnly && ::fchmod(file.get(), 0600) != 0) {
        throw fileError("write", path, errno);
    }
    while (size > 0) {
        ssize_t written = ::write(file.get(), bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw fileError("write", path, errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    if (!file.close()) {
        throw fileError("write", path, errno);
    }
}

void writeFileText(const std::string& path, const std::string& text) {
    writeFileBytes(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace tool
