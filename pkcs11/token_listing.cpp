#include "pkcs11/token_listing.h"

#include <sys/stat.h>

#include "zev2.h"

namespace p11 {
namespace {

constexpr const char* kMappingId = "0";

bool isCardOwnKey(const std::string& key) {
    return key.size() > 4 && key.starts_with("__") && key.ends_with("__");
}

}  // namespace

FileStamp stampOf(const std::string& path) {
    struct stat status {};
    FileStamp stamp;
    if (::stat(path.c_str(), &status) != 0) {
        return stamp;
    }
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modifiedNs = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    return stamp;
}

bool readListing(const std::string& path, TokenListing& listing) {
    ZEVProperties map;
    int32_t status = map.load(path.c_str());
    listing = TokenListing{};
    if (status == ZEV_E_FILE_NOT_FOUND) {
        return true;
    }
    if (status != ZEV_OK) {
        return false;
    }
    listing.pinSet = map.contains("__pin__");
    listing.pukSet = map.contains("__puk__");
    ZEVStringVector keys;
    map.getKeys(keys);
    for (uint32_t index = 0; index < keys.size(); ++index) {
        std::string key = keys.at(index);
        if (!isCardOwnKey(key) && key != kMappingId) {
            listing.objectIds.push_back(key);
        }
    }
    return true;
}

}  // namespace p11
