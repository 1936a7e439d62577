#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/own_file.h"

namespace platform {

std::unique_ptr<AppendFile> AppendFile::open(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    FileResult opened = FileResult::Ok;
    int fd = posix::openOwnFile(path, O_WRONLY | O_CREAT | O_APPEND, 0600, FileResult::WriteFault, opened);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<AppendFile>(new AppendFile(fd));
}

AppendFile::~AppendFile() {
    ::close(static_cast<int>(handle_));
}

bool AppendFile::append(std::string_view text) {
    // With O_APPEND each write lands at the end as one piece, even among
    // writers in other processes; a short write is finished, not retried
    // from the start.
    while (!text.empty()) {
        ssize_t written = ::write(static_cast<int>(handle_), text.data(), text.size());
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace platform
