/*
 * Gives a fuzzing process one temporary folder and writes and reads whole files in it. A
 * function-local static makes the folder at the first request, and its destructor removes it at
 * normal exit. An abort runs no destructors, so the files of a failing run stay on disk.
 */
#include "fuzz/scratch_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fuzzing {
namespace {

class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        path_ = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/ferrandel-fuzz-XXXXXX";
        // mkdtemp replaces the six X's in place, so path_ then holds the real name.
        if (mkdtemp(path_.data()) == nullptr) {
            std::abort();
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

const std::string& scratchFolder() {
    static ScratchFolder folder;
    return folder.path();
}

std::string writeScratchFile(const char* name, const uint8_t* data, std::size_t size) {
    std::string path = scratchFolder() + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::abort();
    }
    // write may take fewer bytes than asked, so the rest is offered again until none is left.
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written <= 0) {
            std::abort();
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fd);
    return path;
}

std::string readScratchFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace fuzzing
