// Binding the token to a reader's token file, and letting it go.
#include "store/token.h"
#include "store/token_file.h"

namespace store {

void Token::connect(const char* readerName) {
    // The name is part of a path: it must not lead out of the token folder.
    if (!isAcceptableReaderName(readerName)) {
        throw TokenFailure(TokenFailure::Reason::BadReaderName);
    }
    char tokenPath[platform::kMaxPath];
    if (int32_t folder = platform::getCommonAppDataFolder(tokenPath); folder < 0) {
        throw TokenFailure(TokenFailure::Reason::DataFolder, folder);
    }
    if (!appendTokenFileName(tokenPath, readerName)) {
        throw TokenFailure(TokenFailure::Reason::BadReaderName);
    }

    int32_t loaded = map_.load(tokenPath);
    if (loaded == ZEV_E_FILE_NOT_FOUND) {
        // A new token starts empty: nothing of a token connected before may
        // be saved into this reader's file.
        map_.removeAll();
    } else if (loaded != ZEV_OK) {
        throw TokenFailure(TokenFailure::Reason::TokenFile, loaded);
    }
    path_ = tokenPath;
    map_.putProperty(kReaderKey, tokenPath);
    try {
        save();
    } catch (const TokenFailure&) {
        // Not reported: it shows at the next save that reports.
    }
}

void Token::disconnect() {
    map_.removeAll();
    path_.clear();
}

}  // namespace store
