// One reading of a token file, whole: the card object ids and their values
// as one version of the file holds them, so that the objects, their
// records and the v1 catalogue shown together always belong together. The
// module reads the file itself only to see; every change goes through the
// driver.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkcs11/bytes.h"
#include "zev2.h"

namespace p11 {

inline constexpr const char* kMappingId = "0";

class TokenSnapshot {
public:
    TokenSnapshot() = default;
    // A copy's views would point into the original's buffers.
    TokenSnapshot(const TokenSnapshot&) = delete;
    TokenSnapshot& operator=(const TokenSnapshot&) = delete;
    TokenSnapshot(TokenSnapshot&&) noexcept = default;
    TokenSnapshot& operator=(TokenSnapshot&&) noexcept = default;

    // A file that does not exist is an empty card; false when the file
    // cannot be read or is damaged.
    bool load(const std::string& path);

    // Every key but the card's own ("__pin__", ...), sorted.
    const std::vector<std::string_view>& keys() const { return keys_; }
    // The stored text of keys()[index], as the file holds it.
    std::string_view textAt(std::size_t index) const {
        return {texts_.data() + textStarts_[index], textStarts_[index + 1] - textStarts_[index] - 1};
    }
    bool has(const std::string& key) const { return indexOf(key).has_value(); }
    // Whether the file holds one of the card's own keys ("__pin__", ...).
    bool holdsOwnKey(const char* key) const;
    // Whether both hold the same text under the key, or neither holds it.
    bool sameValue(const TokenSnapshot& other, const std::string& key) const;
    // The bytes under the key; nullopt when it is absent or not hex text.
    std::optional<Bytes> value(const std::string& key) const;

private:
    std::optional<std::size_t> indexOf(std::string_view key) const;

    // The reading keeps no property map: the file's keys and texts are
    // copied once, end to end, into two buffers, and the map goes at the end
    // of the load. So a reading is two blocks, not a node and a text per
    // entry, and the next one is compared with it by a walk through both,
    // one block after the other; and while the next map is loaded, this one
    // is gone already. The views point into the buffers, which a move
    // keeps where they are.
    std::vector<char> names_;
    std::vector<std::string_view> keys_;
    // Each text with its NUL, for the hex load; a text may be a private
    // exponent, so the storage is wiped.
    std::vector<char, zev::WipingAllocator<char>> texts_;
    std::vector<std::size_t> textStarts_{0};  // keys_.size() + 1 of them
    std::vector<std::string> ownKeys_;
};

}  // namespace p11
