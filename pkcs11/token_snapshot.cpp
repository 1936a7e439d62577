#include "pkcs11/token_snapshot.h"

#include <cstring>

#include "zev2.h"

namespace p11 {
namespace {

bool isCardOwnKey(std::string_view key) {
    return key.size() > 4 && key.starts_with("__") && key.ends_with("__");
}

// The map's keys as it lists them, each with its NUL, in one buffer: a
// token of many thousand objects is read again at every change another
// program makes, and a string of its own per key would be allocated, moved
// and freed each time.
class KeyBuffer : public ZEVStringVector {
public:
    // Room for about as many keys as the last reading held.
    KeyBuffer(std::vector<char>& names, std::size_t keys, std::size_t bytes) : names_(names) {
        names_.reserve(bytes);
        ends_.reserve(keys);
    }
    void add(const char* text) override {
        std::string_view name = text != nullptr ? text : "";
        names_.insert(names_.end(), name.begin(), name.end());
        ends_.push_back(names_.size());
        names_.push_back('\0');
    }
    const std::vector<std::size_t>& ends() const { return ends_; }

private:
    std::vector<char>& names_;
    std::vector<std::size_t> ends_;
};

}  // namespace

TokenSnapshot::TokenSnapshot() : map_(std::make_unique<ZEVProperties>()) {}
TokenSnapshot::~TokenSnapshot() = default;
TokenSnapshot::TokenSnapshot(TokenSnapshot&&) noexcept = default;
TokenSnapshot& TokenSnapshot::operator=(TokenSnapshot&&) noexcept = default;

bool TokenSnapshot::load(const std::string& path) {
    auto map = std::make_unique<ZEVProperties>();
    int32_t status = map->load(path.c_str());
    if (status != ZEV_OK && status != ZEV_E_FILE_NOT_FOUND) {
        return false;
    }
    std::vector<char> names;
    KeyBuffer buffer(names, keys_.size() + 8, names_.size() + 256);
    map->getKeys(buffer);
    keys_.clear();
    texts_.clear();
    keys_.reserve(buffer.ends().size());
    texts_.reserve(buffer.ends().size());
    std::size_t start = 0;
    for (std::size_t end : buffer.ends()) {
        std::string_view key(names.data() + start, end - start);
        if (!isCardOwnKey(key)) {
            texts_.push_back(map->getProperty(key.data(), ""));
            keys_.push_back(key);
        }
        start = end + 1;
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
