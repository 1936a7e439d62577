#include "store/token_file.h"

#include <cstring>

#include "platform/file_replace.h"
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

void Token::save() {
    // With no token connected there is nowhere to save.
    if (path_.empty()) {
        throw TokenFailure(TokenFailure::Reason::TokenFile, ZEV_E_BAD_PATHNAME);
    }
    if (int32_t saved = map_.save(path_.c_str(), ""); saved != ZEV_OK) {
        throw TokenFailure(TokenFailure::Reason::TokenFile, saved);
    }
}

}  // namespace store
