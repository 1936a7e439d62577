#include "store/token_file.h"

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
    std::size_t folderLength = std::strlen(path);
    std::size_t nameLength = std::strlen(readerName);
    std::size_t total = folderLength + 1 + nameLength + sizeof kExtension - 1;
    if (total >= platform::kMaxPath) {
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
