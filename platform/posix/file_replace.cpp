// Atomic replacement of a whole file: the new content is complete and on
// disk before it takes the old file's name, so a reader sees the old file
// or the new one, whatever happens to the writer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

#include "platform/file_replace.h"
#include "platform/posix/errno_result.h"
#include "platform/posix/owned_descriptor.h"

namespace platform {
namespace {

using posix::fileResultFromErrno;
using posix::OwnedDescriptor;

// Temporary files are named "<target>.tmp-" and 8 letters (6 where mkstemp
// makes them).
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryLetters = 8;
constexpr std::size_t kMkstempLetters = 6;
static_assert(kTemporaryMark.size() + kTemporaryLetters <= kTemporaryNameRoom);
constexpr int kNamingAttempts = 16;
// A temporary file that has not changed for this long was left by a writer
// that died.
constexpr time_t kLeftoverSeconds = 60;


bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes the content and flushes it to disk; 0 or errno.
int writeAndFlush(int fd, std::string_view content) {
    return writeAll(fd, content) && ::fsync(fd) == 0 ? 0 : errno;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string_view nameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// A name beside the target that no file has, most likely; a clash is retried.
std::string temporaryName(const std::string& target) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr uint64_t kLetterCount = sizeof kLetters - 1;
    static std::atomic<uint64_t> counter{0};
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<uint64_t>(::getpid()) << 32 ^ counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    }
    std::string name = target + std::string(kTemporaryMark);
    for (std::size_t i = 0; i < kTemporaryLetters; ++i, random /= kLetterCount) {
        name += kLetters[random % kLetterCount];
    }
    return name;
}

// Gives the unnamed file `fd` its name; 0 or errno.
int linkUnnamed(int fd, const std::string& name) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
        return errno;
    }
    // Without /proc, only a process allowed to open files by handle may.
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// The new content goes into a file without a name until it is complete and
// on disk: a writer killed meanwhile leaves nothing behind, where a named
// temporary file would stay in the folder, holding a copy of the token. Only
// then is it named, and at once renamed over the target. When the file
// system or the process cannot do this: nothing, and the target is
// untouched.
std::optional<FileResult> replaceThroughUnnamedFile(const std::string& folder, const std::string& target,
                                                    std::string_view content) {
    OwnedDescriptor file(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return std::nullopt;
        }
        return fileResultFromErrno(errno, FileResult::WriteFault);
    }
    if (int error = writeAndFlush(file.get(), content); error != 0) {
        return fileResultFromErrno(error, FileResult::WriteFault);
    }
    std::string temporary;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNamingAttempts && error == EEXIST; ++attempt) {
        temporary = temporaryName(target);
        error = linkUnnamed(file.get(), temporary);
    }
    if (error != 0) {
        if (error == EPERM || error == ENOENT) {
            return std::nullopt;
        }
        return fileResultFromErrno(error, FileResult::WriteFault);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return fileResultFromErrno(error, FileResult::WriteFault);
    }
    return FileResult::Ok;
}

// The same through a named temporary file, where unnamed ones cannot be made.
FileResult replaceThroughNamedFile(const std::string& target, std::string_view content) {
    std::string temporary = target + std::string(kTemporaryMark) + std::string(kMkstempLetters, 'X');
    // mkstemp creates the file with mode 0600.
    OwnedDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return fileResultFromErrno(errno, FileResult::WriteFault);
    }
    int error = writeAndFlush(file.get(), content);
    if (!file.close() && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return fileResultFromErrno(error, FileResult::WriteFault);
    }
    return FileResult::Ok;
}

bool isTemporaryOf(std::string_view name, std::string_view targetName) {
    if (name.substr(0, targetName.size()) != targetName) return false;
    name.remove_prefix(targetName.size());
    if (name.substr(0, kTemporaryMark.size()) != kTemporaryMark) return false;
    name.remove_prefix(kTemporaryMark.size());
    if (name.size() != kTemporaryLetters && name.size() != kMkstempLetters) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A writer killed in the moment between naming its file and renaming it
// leaves the file behind. Left alone, such copies of the token would pile
// up, each holding whatever the token held then, deleted keys included.
void removeLeftovers(const std::string& folder, const std::string& target) {
    DIR* entries = ::opendir(folder.c_str());
    if (entries == nullptr) {
        return;
    }
    std::string_view targetName = nameOf(target);
    time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(entries)) {
        struct stat info {};
        if (isTemporaryOf(entry->d_name, targetName) &&
            ::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && now - info.st_mtime >= kLeftoverSeconds) {
            ::unlinkat(::dirfd(entries), entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

}  // namespace

FileResult replaceFileAtomically(const char* path, std::string_view content) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    std::string target(path);
    struct stat existing {};
    if (::stat(path, &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return FileResult::AccessDenied;
    }
    std::string folder = folderOf(target);
    std::optional<FileResult> result = replaceThroughUnnamedFile(folder, target, content);
    if (!result) {
        result = replaceThroughNamedFile(target, content);
    }
    if (*result != FileResult::Ok) {
        return *result;
    }
    OwnedDescriptor folderFile(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFile.get() >= 0) {
        ::fsync(folderFile.get());
    }
    return FileResult::Ok;
}

void removeStaleTemporaryFiles(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    std::string target(path);
    removeLeftovers(folderOf(target), target);
}

}  // namespace platform
