#include "store/token_file.h"

#include <cstring>

#include "platform/file_replace.h"
#include "platform/file_version.h"
#include "platform/folder_lock.h"
#include "platform/path_limits.h"
#include "store/token.h"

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

namespace {

int32_t zevResultOf(platform::FileResult result) {
    switch (result) {
        case platform::FileResult::Ok: return ZEV_OK;
        case platform::FileResult::NotFound: return ZEV_E_FILE_NOT_FOUND;
        case platform::FileResult::PathNotFound: return ZEV_E_PATH_NOT_FOUND;
        case platform::FileResult::AccessDenied: return ZEV_E_ACCESS_DENIED;
        case platform::FileResult::TooLarge: return ZEV_E_INVALID_DATA;
        case platform::FileResult::ReadFault: return ZEV_E_READ_FAULT;
        case platform::FileResult::DiskFull: return ZEV_E_DISK_FULL;
        case platform::FileResult::BadPath: return ZEV_E_BAD_PATHNAME;
        case platform::FileResult::WriteFault:
        case platform::FileResult::Busy: break;
    }
    return ZEV_E_WRITE_FAULT;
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
    if (path_.empty()) {
        edit();
        // With no token connected there is nowhere to save.
        throw TokenFailure(TokenFailure::Reason::Save, ZEV_E_BAD_PATHNAME);
    }
    platform::FolderLock lock;
    platform::FileResult locked = lock.acquire(folder_.c_str());
    refresh();
    if (!edit()) {
        return;
    }
    if (locked != platform::FileResult::Ok) {
        // A folder that cannot be locked cannot be saved to either; the
        // change stays in the map, as after a failed save.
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
