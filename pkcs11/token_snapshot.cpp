#include "pkcs11/token_snapshot.h"

#include <algorithm>
#include <cstring>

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

bool TokenSnapshot::load(const std::string& path) {
    ZEVProperties map;
    int32_t status = map.load(path.c_str());
    if (status != ZEV_OK && status != ZEV_E_FILE_NOT_FOUND) {
        return false;
    }
    std::vector<char> names;
    KeyBuffer buffer(names, keys_.size() + 8, names_.size() + 256);
    map.getKeys(buffer);
    std::vector<std::string_view> keys, mapTexts;
    std::vector<std::string> ownKeys;
    keys.reserve(buffer.ends().size());
    mapTexts.reserve(buffer.ends().size());
    std::size_t textBytes = 0, start = 0;
    for (std::size_t end : buffer.ends()) {
        std::string_view key(names.data() + start, end - start);
        start = end + 1;
        if (isCardOwnKey(key)) {
            ownKeys.emplace_back(key);
            continue;
        }
        const char* text = map.getProperty(key.data(), "");
        mapTexts.emplace_back(text, std::strlen(text));
        textBytes += mapTexts.back().size() + 1;
        keys.push_back(key);
    }
    // Sized once: a wiped buffer that grows copies and wipes each earlier one.
    std::vector<char, zev::WipingAllocator<char>> texts;
    texts.reserve(textBytes);
    std::vector<std::size_t> textStarts;
    textStarts.reserve(keys.size() + 1);
    textStarts.push_back(0);
    for (std::string_view text : mapTexts) {
        texts.insert(texts.end(), text.begin(), text.end());
        texts.push_back('\0');
        textStarts.push_back(texts.size());
    }
    names_ = std::move(names);
    keys_ = std::move(keys);
    texts_ = std::move(texts);
    textStarts_ = std::move(textStarts);
    ownKeys_ = std::move(ownKeys);
    return true;
}

std::optional<std::size_t> TokenSnapshot::indexOf(std::string_view key) const {
    auto found = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (found == keys_.end() || *found != key) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - keys_.begin());
}

bool TokenSnapshot::holdsOwnKey(const char* key) const {
    return std::find(ownKeys_.begin(), ownKeys_.end(), key) != ownKeys_.end();
}

bool TokenSnapshot::sameValue(const TokenSnapshot& other, const std::string& key) const {
    std::optional<std::size_t> mine = indexOf(key);
    std::optional<std::size_t> theirs = other.indexOf(key);
    if (!mine || !theirs) {
        return !mine && !theirs;
    }
    return textAt(*mine) == other.textAt(*theirs);
}

std::optional<Bytes> TokenSnapshot::value(const std::string& key) const {
    std::optional<std::size_t> index = indexOf(key);
    if (!index) {
        return std::nullopt;
    }
    ZEVByteArray bytes;
    bytes.load(texts_.data() + textStarts_[*index]);
    // The hex load reads any other character as an empty value.
    if (bytes.getLength() == 0 && !textAt(*index).empty()) {
        return std::nullopt;
    }
    return Bytes(bytes.getContent(), bytes.getContent() + bytes.getLength());
}

}  // namespace p11
