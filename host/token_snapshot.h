// One reading of a token file, whole: the card object ids and their values
// as one version of the file holds them, so that the objects, their
// records and the module's v1 catalogue shown together always belong
// together. A host reads the file itself only to see; every change goes
// through the driver.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"
#include "zev2.h"

namespace host {

class TokenSnapshot {
public:
    TokenSnapshot() = default;
    // A copy's views would point into the original's text.
    TokenSnapshot(const TokenSnapshot&) = delete;
    TokenSnapshot& operator=(const TokenSnapshot&) = delete;
    TokenSnapshot(TokenSnapshot&&) noexcept = default;
    TokenSnapshot& operator=(TokenSnapshot&&) noexcept = default;

    // A file that does not exist is an empty card; false when the file
    // cannot be read or is damaged. The text is read into `storage` (a
    // reading let go, see takeText), which keeps a block of the file's
    // size from being taken and wiped at every reading.
    bool load(const std::string& path, zev::FileText storage = {});
    // Lets the reading go and gives back its storage, for the next one.
    zev::FileText takeText();

    // Every key but the card's own ("__pin__", ...), sorted.
    const std::vector<std::string_view>& keys() const { return keys_; }
    // The stored text of keys()[index], its escapes undone.
    std::string_view textAt(std::size_t index) const { return texts_[index]; }
    bool has(const std::string& key) const { return indexOf(key).has_value(); }
    // Whether the file holds one of the card's own keys ("__pin__", ...).
    bool holdsOwnKey(const char* key) const;
    // Whether both hold the same text under the key, or neither holds it.
    bool sameValue(const TokenSnapshot& other, const std::string& key) const;
    // The bytes under the key; nullopt when it is absent or not hex text.
    std::optional<std::vector<unsigned char>> value(const std::string& key) const;

private:
    std::optional<std::size_t> indexOf(std::string_view key) const;
    // Walks the file's text; false when it is damaged.
    bool readEntries();
    // The field's text: the field itself, or for one with escapes, a copy
    // with them undone; nullopt for an escape that does not read.
    std::optional<std::string_view> fieldText(std::string_view field);
    // Keys as the property map keeps them, for a file whose keys are out of
    // order or given twice (not one the library wrote): sorted, the last
    // value of a key given twice.
    void putInOrder();

    // The reading is the file's text, whole, and the keys and texts are
    // views into it: no map, no node or copy per entry. The next reading
    // walks its own text and compares each of its texts with this one's,
    // and a reading let go hands its block on to the one after. A text may
    // be a private exponent, so the file's storage is wiped. A move keeps
    // the views valid: the storage stays where it is.
    zev::FileText file_;
    std::deque<zev::SecureString> unescaped_;  // fields with escapes, rare
    std::vector<std::string_view> keys_;
    std::vector<std::string_view> texts_;
    std::vector<std::string> ownKeys_;
};

}  // namespace host
