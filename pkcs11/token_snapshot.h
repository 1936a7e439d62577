// One reading of a token file, whole: the card object ids and their values
// as one version of the file holds them, so that the objects, their
// records and the v1 catalogue shown together always belong together. The
// module reads the file itself only to see; every change goes through the
// driver.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkcs11/bytes.h"

class ZEVProperties;

namespace p11 {

inline constexpr const char* kMappingId = "0";

class TokenSnapshot {
public:
    TokenSnapshot();
    ~TokenSnapshot();
    TokenSnapshot(TokenSnapshot&&) noexcept;
    TokenSnapshot& operator=(TokenSnapshot&&) noexcept;

    // A file that does not exist is an empty card; false when the file
    // cannot be read or is damaged.
    bool load(const std::string& path);

    // Every key but the card's own ("__pin__", ...), sorted.
    const std::vector<std::string_view>& keys() const { return keys_; }
    // The stored text of keys()[index], as the file holds it.
    const char* textAt(std::size_t index) const { return texts_[index]; }
    bool has(const std::string& key) const;
    // Whether the file holds one of the card's own keys ("__pin__", ...).
    bool holdsOwnKey(const char* key) const;
    // Whether both hold the same text under the key, or neither holds it.
    bool sameValue(const TokenSnapshot& other, const std::string& key) const;
    // The bytes under the key; nullopt when it is absent or not hex text.
    std::optional<Bytes> value(const std::string& key) const;

private:
    // The map's keys are copied once, end to end into one buffer; the
    // views point into it and into the map, neither of which changes again.
    std::unique_ptr<ZEVProperties> map_;
    std::vector<char> names_;  // a vector: moving it keeps the views valid
    std::vector<std::string_view> keys_;
    std::vector<const char*> texts_;
};

}  // namespace p11
