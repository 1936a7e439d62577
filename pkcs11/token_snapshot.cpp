#include "pkcs11/token_snapshot.h"

#include <cstring>

#include "zev2.h"

namespace p11 {
namespace {

bool isCardOwnKey(std::string_view key) {
    return key.size() > 4 && key.starts_with("__") && key.ends_with("__");
}

}  // namespace

TokenSnapshot::TokenSnapshot() : map_(std::make_unique<ZEVProperties>()), names_(std::make_unique<ZEVStringVector>()) {}
TokenSnapshot::~TokenSnapshot() = default;
TokenSnapshot::TokenSnapshot(TokenSnapshot&&) noexcept = default;
TokenSnapshot& TokenSnapshot::operator=(TokenSnapshot&&) noexcept = default;

bool TokenSnapshot::load(const std::string& path) {
    auto map = std::make_unique<ZEVProperties>();
    int32_t status = map->load(path.c_str());
    if (status != ZEV_OK && status != ZEV_E_FILE_NOT_FOUND) {
        return false;
    }
    auto names = std::make_unique<ZEVStringVector>();
    map->getKeys(*names);
    keys_.clear();
    texts_.clear();
    keys_.reserve(names->size());
    texts_.reserve(names->size());
    for (uint32_t index = 0; index < names->size(); ++index) {
        const char* key = names->at(index);
        if (!isCardOwnKey(key)) {
            texts_.push_back(map->getProperty(key, ""));
            keys_.emplace_back(key);
        }
    }
    map_ = std::move(map);
    names_ = std::move(names);
    return true;
}

bool TokenSnapshot::has(const std::string& key) const {
    return !isCardOwnKey(key) && map_->contains(key.c_str());
}

bool TokenSnapshot::holdsOwnKey(const char* key) const {
    return isCardOwnKey(key) && map_->contains(key);
}

bool TokenSnapshot::sameValue(const TokenSnapshot& other, const std::string& key) const {
    const char* mine = map_->getProperty(key.c_str(), nullptr);
    const char* theirs = other.map_->getProperty(key.c_str(), nullptr);
    return mine == nullptr || theirs == nullptr ? mine == theirs : std::strcmp(mine, theirs) == 0;
}

std::optional<Bytes> TokenSnapshot::value(const std::string& key) const {
    const char* hexText = has(key) ? map_->getProperty(key.c_str(), nullptr) : nullptr;
    if (hexText == nullptr) {
        return std::nullopt;
    }
    ZEVByteArray bytes;
    bytes.load(hexText);
    // The hex load reads any other character as an empty value.
    if (bytes.getLength() == 0 && std::strlen(hexText) != 0) {
        return std::nullopt;
    }
    return Bytes(bytes.getContent(), bytes.getContent() + bytes.getLength());
}

}  // namespace p11
