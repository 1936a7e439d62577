/*
 * Loads a token file into a property map and answers from that copy, so a later change to the file
 * shows only after another read.
 */
#include "host/token_listing.h"

namespace host {

bool isCardOwnKey(std::string_view key) {
    // The length test keeps "____" out, whose marks enclose nothing; "__a__", five characters, is
    // the shortest own key.
    return key.size() > 4 && key.starts_with("__") && key.ends_with("__");
}

int32_t TokenListing::read(const std::string& tokenPath) {
    // Entries of an earlier reading must not survive when the file is now missing and the result
    // is still ZEV_OK.
    map_.removeAll();
    int32_t status = map_.load(tokenPath.c_str());
    return status == ZEV_E_FILE_NOT_FOUND ? ZEV_OK : status;
}

std::vector<std::string> TokenListing::objectIds() const {
    ZEVStringVector keys;
    map_.getKeys(keys);
    std::vector<std::string> ids;
    for (uint32_t index = 0; index < keys.size(); ++index) {
        std::string key = keys.at(index);
        if (!isCardOwnKey(key)) {
            ids.push_back(std::move(key));
        }
    }
    return ids;
}

std::optional<ZEVByteArray> TokenListing::value(const std::string& id) const {
    if (isCardOwnKey(id)) {
        return std::nullopt;
    }
    const char* hexText = map_.getProperty(id.c_str(), nullptr);
    if (hexText == nullptr) {
        return std::nullopt;
    }
    ZEVByteArray bytes;
    bytes.load(hexText);
    return bytes;
}

}  // namespace host
