/*
 * Saves a string by writing a temporary file and renaming it over the target, and reads a file
 * back whole, with bare POSIX calls and an exception when an open, a write or the rename fails.
 */
#include "bench/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace bench {
namespace {

void writeAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        // write may take fewer bytes than asked, so the next call starts behind those already
        // written.
        ssize_t written = ::write(fd, content.data() + done, content.size() - done);
        if (written <= 0) {
            throw std::runtime_error("plain write failed");
        }
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

void plainSave(const std::string& path, const std::string& content, bool flushFolder) {
    std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("plain open failed");
    }
    writeAll(fd, content);
    // The order matters: the content is on disk before the rename gives it the final name, so a
    // crash does not leave that name on unwritten data.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("plain flush or rename failed");
    }
    if (flushFolder) {
        // "/tmp/t/token" gives "/tmp/t". The rename is an entry in the folder, so the folder needs
        // a flush of its own.
        std::string folder = path.substr(0, path.rfind('/'));
        int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            ::fsync(folderFd);
            ::close(folderFd);
        }
    }
}

std::string plainRead(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("plain open failed");
    }
    struct stat info {};
    ::fstat(fd, &info);
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t count = ::read(fd, content.data() + done, content.size() - done);
        if (count <= 0) break;
        done += static_cast<std::size_t>(count);
    }
    ::close(fd);
    // Cuts off the unread zero bytes when the file ended before the size fstat gave.
    content.resize(done);
    return content;
}

}  // namespace bench
