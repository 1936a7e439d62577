/*
 * Reads a token file into one block of text and indexes it with two parallel, sorted lists of
 * views, keys and texts. load builds the index in a fresh object and replaces the current one only
 * on success, while lookups search the keys by halves. takeText ends the reading and gives up the
 * block, so views handed out before must no longer be used.
 */
#include "host/token_snapshot.h"

#include <algorithm>
#include <numeric>

#include "host/token_listing.h"
#include "properties_lines.h"

namespace host {

bool TokenSnapshot::load(const std::string& path, zev::FileText storage) {
    // Read as the property map reads a file: the same file checks, the same
    // lines taken and refused.
    TokenSnapshot read;
    read.file_ = std::move(storage);
    int32_t status = zev::readWholeFile(path.c_str(), read.file_);
    if (status != ZEV_OK && status != ZEV_E_FILE_NOT_FOUND) {
        // The present reading stays as it was after a failure, but the storage passed in is gone
        // with the local object.
        return false;
    }
    // A missing file skips the walk, which leaves the lists empty and still counts as a success.
    if (status == ZEV_OK && !read.readEntries()) {
        return false;
    }
    *this = std::move(read);
    return true;
}

zev::FileText TokenSnapshot::takeText() {
    zev::FileText text = std::move(file_);
    *this = TokenSnapshot();
    return text;
}

bool TokenSnapshot::readEntries() {
    bool ordered = true;
    bool read = zev::forEachEntryLine(std::string_view(file_.data(), file_.size()),
                                      [this, &ordered](std::string_view keyField, std::string_view valueField) {
        std::optional<std::string_view> key = fieldText(keyField);
        // The value is looked at only when the key could be read; a bad escape in either ends the
        // walk and fails the load.
        std::optional<std::string_view> text = key ? fieldText(valueField) : std::nullopt;
        if (!text) {
            return false;
        }
        // Of the card's own keys only the names are kept, so a PIN or PUK record cannot be had
        // through value().
        if (isCardOwnKey(*key)) {
            ownKeys_.emplace_back(*key);
            return true;
        }
        // The strict comparison also catches a key given twice: "1", "3", "3" clears the flag.
        // Order is that of text, so "10" comes before "2".
        ordered = ordered && (keys_.empty() || keys_.back() < *key);
        keys_.push_back(*key);
        texts_.push_back(*text);
        return true;
    });
    if (read && !ordered) {
        putInOrder();
    }
    return read;
}

std::optional<std::string_view> TokenSnapshot::fieldText(std::string_view field) {
    if (field.find('\\') == std::string_view::npos) {
        return field;
    }
    // A deque leaves its elements in place when it grows at the end, so views into earlier copies
    // stay valid; a vector could move them.
    zev::SecureString& copy = unescaped_.emplace_back();
    copy.reserve(field.size());
    if (!zev::appendUnescaped(copy, field)) {
        return std::nullopt;
    }
    return std::string_view(copy);
}

void TokenSnapshot::putInOrder() {
    std::vector<std::size_t> order(keys_.size());
    std::iota(order.begin(), order.end(), 0);
    // Equal keys must stay in file order, since the loop below lets the later one overwrite. Lines
    // b=1, a=2, b=3 give the order 1, 0, 2, then the keys a, b with the texts 2, 3.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
    std::vector<std::string_view> keys, texts;
    keys.reserve(order.size());
    texts.reserve(order.size());
    for (std::size_t index : order) {
        if (!keys.empty() && keys.back() == keys_[index]) {
            texts.back() = texts_[index];  // the later line wins, as in the map
            continue;
        }
        keys.push_back(keys_[index]);
        texts.push_back(texts_[index]);
    }
    keys_ = std::move(keys);
    texts_ = std::move(texts);
}

std::optional<std::size_t> TokenSnapshot::indexOf(std::string_view key) const {
    // The search holds only while keys_ is sorted, which readEntries sees to. It yields the first
    // key not less than the one sought, hence the test for equality.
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
    // Stored texts are compared, not decoded bytes, so "0a" and "0A" count as different.
    return textAt(*mine) == other.textAt(*theirs);
}

std::optional<std::vector<unsigned char>> TokenSnapshot::value(const std::string& key) const {
    std::optional<std::size_t> index = indexOf(key);
    if (!index) {
        return std::nullopt;
    }
    zev::SecureString text(textAt(*index));  // the hex load reads up to a NUL
    ZEVByteArray bytes;
    bytes.load(text.c_str());
    // The hex load reads any other character as an empty value.
    if (bytes.getLength() == 0 && !text.empty()) {
        return std::nullopt;
    }
    // An empty stored text arrives here as a present value of no bytes, distinct from the nullopt
    // of an absent key.
    return std::vector<unsigned char>(bytes.getContent(), bytes.getContent() + bytes.getLength());
}

}  // namespace host
