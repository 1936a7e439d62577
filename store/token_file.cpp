#include "store/token_file.h"

#include <climits>
#include <cstring>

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
    static constexpr std::size_t kLongestFileName = NAME_MAX;
    static constexpr std::size_t kTemporarySuffixRoom = 16;
    std::size_t folderLength = std::strlen(path);
    std::size_t nameLength = std::strlen(readerName);
    std::size_t fileNameLength = nameLength + sizeof kExtension - 1;
    std::size_t total = folderLength + 1 + fileNameLength;
    if (total >= platform::kMaxPath || fileNameLength + kTemporarySuffixRoom > kLongestFileName) {
        return false;
    }
    char* end = path + folderLength;
    *end++ = '/';
    std::memcpy(end, readerName, nameLength);
    std::memcpy(end + nameLength, kExtension, sizeof kExtension);
    return true;
}

int32_t saveToken(const ZEVProperties& map) {
    const char* tokenPath = map.getProperty(kReaderKey, nullptr);
    if (tokenPath == nullptr) {
        return ZEV_E_BAD_PATHNAME;
    }
    return map.save(tokenPath, "");
}

}  // namespace store
