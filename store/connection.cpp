// Binding the token to a reader's token file, and letting it go.
#include "platform/file_lock.h"
#include "store/token.h"
#include "store/token_file.h"

namespace store {

void Token::connect(const char* readerName) {
    // The name is part of a path: it must not lead out of the token folder.
    if (!isAcceptableReaderName(readerName)) {
        throw TokenFailure(TokenFailure::Reason::BadReaderName);
    }
    char folderPath[platform::kMaxPath];
    if (int32_t folder = platform::getCommonAppDataFolder(folderPath); folder < 0) {
        throw TokenFailure(TokenFailure::Reason::DataFolder, folder);
    }
    if (!appendTokenFileName(folderPath, readerName)) {
        throw TokenFailure(TokenFailure::Reason::BadReaderName);
    }
    const std::string tokenPath = folderPath;
    const std::string lockPath = lockFileOf(tokenPath);

    std::lock_guard guard(mutex_);
    // Without the lock it loads all the same and only leaves out its save,
    // whose result no one looks at: it never waits for another program.
    platform::FileLock lock;
    bool locked = lock.tryAcquire(lockPath.c_str()) == platform::FileResult::Ok;
    int32_t loaded = load(tokenPath);
    if (loaded == ZEV_E_FILE_NOT_FOUND) {
        // A new token starts empty: nothing of a token connected before may
        // be saved into this reader's file.
        map_.removeAll();
        seenFile_.release();
        seen_ = Seen::Nothing;
    } else if (loaded != ZEV_OK) {
        throw TokenFailure(TokenFailure::Reason::Load, loaded);
    }
    path_ = tokenPath;
    lockPath_ = lockPath;
    map_.putProperty(kReaderKey, tokenPath.c_str());
    if (!locked) {
        return;  // the next change saves this
    }
    try {
        save();
    } catch (const TokenFailure&) {
        // Not reported: it shows at the next save that reports.
    }
}

void Token::disconnect() {
    std::lock_guard guard(mutex_);
    map_.removeAll();
    path_.clear();
    lockPath_.clear();
    seenFile_.release();
    seen_ = Seen::Nothing;
}

}  // namespace store
