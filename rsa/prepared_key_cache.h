// The keys this process prepared lately, kept between private-key
// operations.
//
// Rebuilding a key from its card objects (decoding them, finding the primes,
// the Montgomery forms) costs about a tenth of an operation at 2048 bits. A
// key is found again by the exact bytes of both its card objects as the
// token holds them at the call, never by its id: a key changed or deleted in
// this process or another, a token file read again, another card connected,
// all give other bytes, and the operation rebuilds from them or fails as it
// would without the cache. What is kept is wiped when it goes.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <cryptopp/secblock.h>

#include "rsa/prepared_key.h"
#include "zev2.h"

namespace rsa {

class PreparedKeyCache {
public:
    // A handful of keys: what one host signs with; the oldest goes first.
    static constexpr std::size_t kMostKeys = 16;

    // True when some key kept has this public key object.
    bool holdsPublicKey(const ZEVByteArray& publicKeyObject) const;
    // The key kept for exactly these two objects, or null.
    std::shared_ptr<const PreparedKey> find(const ZEVByteArray& publicKeyObject,
                                            const ZEVByteArray& exponentObject);
    // Keeps the key in place of any kept for the same public key object.
    void keep(const ZEVByteArray& publicKeyObject, const ZEVByteArray& exponentObject,
              std::shared_ptr<const PreparedKey> key);
    // Drops every key; a call still using one finishes with it.
    void clear();

private:
    struct Entry {
        std::vector<unsigned char> publicKeyObject;
        CryptoPP::SecByteBlock exponentObject;
        std::shared_ptr<const PreparedKey> key;
    };
    std::list<Entry>::iterator entryOf(const ZEVByteArray& publicKeyObject);

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // the most recently used first
};

}  // namespace rsa
