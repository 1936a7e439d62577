/*
 * Keeps a short list of prepared keys, the latest used first, each with the bytes of the two
 * objects it was built from. find answers when both objects match and moves the hit to the front;
 * keep puts its key in front and drops the last entry once there are more than kMostKeys. One
 * mutex guards the list. Keys are handed out as shared pointers, so an entry can go while a call
 * still works with its key.
 */
#include "rsa/prepared_key_cache.h"

#include <algorithm>
#include <string_view>

#include "platform/constant_time.h"

namespace rsa {
namespace {

bool sameBytes(const std::vector<unsigned char>& kept, const ZEVByteArray& object) {
    return kept.size() == object.getLength() && std::equal(kept.begin(), kept.end(), object.getContent());
}

// The private exponent's bytes are compared in constant time; their length
// is the modulus's, which is public.
bool sameSecretBytes(const CryptoPP::SecByteBlock& kept, const ZEVByteArray& object) {
    return platform::ct::secretsEqual(
        std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()),
        std::string_view(reinterpret_cast<const char*>(object.getContent()), object.getLength()));
}

}  // namespace

// Call with mutex_ held, and use the iterator before letting go: another thread could remove the
// entry.
std::list<PreparedKeyCache::Entry>::iterator PreparedKeyCache::entryOf(const ZEVByteArray& publicKeyObject) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return sameBytes(entry.publicKeyObject, publicKeyObject); });
}

// Looks without moving the entry, so asking does not change which key is dropped next.
bool PreparedKeyCache::holdsPublicKey(const ZEVByteArray& publicKeyObject) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return sameBytes(entry.publicKeyObject, publicKeyObject); });
}

std::shared_ptr<const PreparedKey> PreparedKeyCache::find(const ZEVByteArray& publicKeyObject,
                                                          const ZEVByteArray& exponentObject) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = entryOf(publicKeyObject);
    // A known public key with another exponent is a miss; the entry stays until keep replaces it.
    if (entry == entries_.end() || !sameSecretBytes(entry->exponentObject, exponentObject)) {
        return nullptr;
    }
    // Relinks the node without copying the secret bytes, and entry stays valid for the return.
    entries_.splice(entries_.begin(), entries_, entry);
    return entry->key;
}

void PreparedKeyCache::keep(const ZEVByteArray& publicKeyObject, const ZEVByteArray& exponentObject,
                            std::shared_ptr<const PreparedKey> key) {
    // The copies are made before the lock is taken, so other callers do not wait for them.
    Entry entry{std::vector<unsigned char>(publicKeyObject.getContent(),
                                           publicKeyObject.getContent() + publicKeyObject.getLength()),
                CryptoPP::SecByteBlock(exponentObject.getContent(), exponentObject.getLength()), std::move(key)};
    std::list<Entry> dropped;  // freed after the lock goes
    std::lock_guard<std::mutex> lock(mutex_);
    auto same = entryOf(publicKeyObject);
    if (same != entries_.end()) {
        // Taking out the old entry keeps one entry per public key, which entryOf relies on when it
        // stops at the first match.
        dropped.splice(dropped.end(), entries_, same);
    }
    entries_.push_front(std::move(entry));
    // Each call adds one entry at most, so dropping one restores the limit.
    if (entries_.size() > kMostKeys) {
        dropped.splice(dropped.end(), entries_, std::prev(entries_.end()));
    }
}

void PreparedKeyCache::clear() {
    // Declared before the lock, so the entries are wiped and freed after the mutex is released.
    std::list<Entry> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(entries_);
}

}  // namespace rsa
