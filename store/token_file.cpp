#include "store/token_file.h"

#include <cstring>

#include "platform/file_replace.h"
#include "platform/file_version.h"
#include "platform/file_lock.h"
#include "platform/path_limits.h"
#include "store/token.h"
#include "file_result_code.h"

namespace store {

bool isAcceptableReaderName(const char* readerName) {
    if (readerName == nullptr || readerName[0] == '\0') {
        return false;
    }
    if (std::strcmp(readerName, ".") == 0 || std::strcmp(readerName, "..") == 0) {
        return false;
    }
    return std::strpbrk(readerName, "/\\") == nullptr;
}

bool appendTokenFileName(char (&path)[platform::kMaxPath], const char* readerName) {
    static constexpr char kExtension[] = ".bin";
    // A save writes a temporary file named after the token file with a
    // suffix; both names must fit what a file system allows in one name.
    std::size_t folderLength = std::strlen(path);
    std::size_t nameLength = std::strlen(readerName);
    std::size_t fileNameLength = nameLength + sizeof kExtension - 1;
    std::size_t total = folderLength + 1 + fileNameLength;
    if (total >= platform::kMaxPath || fileNameLength + platform::kTemporaryNameRoom > platform::kLongestFileName) {
        return false;
    }
    char* end = path + folderLength;
    *end++ = platform::kPathSeparator;
    std::memcpy(end, readerName, nameLength);
    std::memcpy(end + nameLength, kExtension, sizeof kExtension);
    return true;
}

std::string lockFileOf(const std::string& tokenPath) {
    static constexpr char kLockExtension[] = ".lock";
    static_assert(sizeof kLockExtension - 1 <= platform::kTemporaryNameRoom, "the name must fit");
    return tokenPath + kLockExtension;
}

namespace {

// A failure to find, lock or save the file: the write fault unless it has
// a code of its own.
int32_t zevResultOf(platform::FileResult result) {
    return zev::resultOf(result, ZEV_E_WRITE_FAULT);
}

}  // namespace

int32_t Token::load(const std::string& path) {
    platform::HeldFile file;
    bool held = file.hold(path.c_str()) == platform::FileResult::Ok;
    int32_t loaded = map_.load(path.c_str());
    if (loaded == ZEV_OK) {
        seenFile_ = std::move(file);
        seen_ = held ? Seen::Held : Seen::Unknown;
    }
    return loaded;
}

void Token::refresh() {
    if (path_.empty()) {
        return;  // no token file: the map is all there is
    }
    platform::FileVersion current;
    platform::FileResult found = platform::readFileVersion(path_.c_str(), current);
    if (found == platform::FileResult::NotFound && seen_ == Seen::Nothing) {
        return;  // still no file: it was never saved
    }
    if (found != platform::FileResult::Ok) {
        // Gone since this process loaded or saved it: another process
        // removed it. Making it again would bring back what was removed.
        throw TokenFailure(TokenFailure::Reason::Load, zevResultOf(found));
    }
    if (seen_ == Seen::Held && seenFile_.version() == current) {
        return;
    }
    if (int32_t loaded = load(path_); loaded != ZEV_OK) {
        throw TokenFailure(TokenFailure::Reason::Load, loaded);
    }
    // The file names the path the other process built; this process saves
    // to its own.
    map_.putProperty(kReaderKey, path_.c_str());
}

void Token::change(const std::function<bool()>& edit) {
    changeHolding([&](platform::FileLock*) { return edit(); });
}

void Token::setLockWait(uint32_t milliseconds, const Tracer* tracer) {
    lockWaitMilliseconds_ = milliseconds;
    tracer_ = tracer;
}

void Token::holdForFork() {
    mutex_.lock();
}

void Token::releaseAfterFork() {
    mutex_.unlock();
}

platform::FileResult Token::lockForChange(platform::FileLock& lock) {
    platform::FileResult locked = lockWaitMilliseconds_ == 0
                                      ? lock.acquire(lockPath_.c_str())
                                      : lock.acquireWithin(lockPath_.c_str(), lockWaitMilliseconds_);
    if (locked == platform::FileResult::Busy) {
        if (tracer_ != nullptr) {
            FERRANDEL_TRACE(*tracer_, "Token", "error: the token is busy, another program holds its lock");
        }
        throw TokenFailure(TokenFailure::Reason::Busy);
    }
    return locked;
}

void Token::changeHolding(const std::function<bool(platform::FileLock*)>& edit) {
    if (path_.empty()) {
        if (edit(nullptr)) {
            // With no token connected there is nowhere to save.
            throw TokenFailure(TokenFailure::Reason::Save, ZEV_E_BAD_PATHNAME);
        }
        return;
    }
    platform::FileLock lock;
    platform::FileResult locked = lockForChange(lock);
    refresh();
    if (!edit(locked == platform::FileResult::Ok ? &lock : nullptr)) {
        return;
    }
    if (locked != platform::FileResult::Ok) {
        // A lock file that cannot be made or opened (a read-only folder or
        // volume, say) tells the save's own failure; the change stays in
        // the map, as after a failed save.
        throw TokenFailure(TokenFailure::Reason::Save, zevResultOf(locked));
    }
    save();
}

// Called with the file's lock held, so the file saved is the one held.
void Token::save() {
    if (int32_t saved = map_.save(path_.c_str(), ""); saved != ZEV_OK) {
        throw TokenFailure(TokenFailure::Reason::Save, saved);
    }
    platform::HeldFile file;
    seen_ = file.hold(path_.c_str()) == platform::FileResult::Ok ? Seen::Held : Seen::Unknown;
    seenFile_ = std::move(file);
}

}  // namespace store
