// The keys kept between private-key operations: found by both objects'
// exact bytes, one per public key object, and no more than the bound.
#include <string>

#include <gtest/gtest.h>

#include "rsa/prepared_key_cache.h"

namespace {

using CryptoPP::Integer;

std::shared_ptr<const rsa::PreparedKey> someKey() {
    // 5 * 3 with e = 3, d = 3: small numbers the preparation accepts.
    return rsa::prepareKey({Integer(15L), Integer(3L), Integer(5L), Integer(3L), Integer(3L), Integer(1L)});
}

ZEVByteArray objectOf(const std::string& text) {
    return ZEVByteArray(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint32_t>(text.size()));
}

TEST(PreparedKeyCache, FindsAKeyByBothObjectsOnly) {
    rsa::PreparedKeyCache keys;
    auto key = someKey();
    keys.keep(objectOf("public"), objectOf("exponent"), key);
    EXPECT_EQ(key, keys.find(objectOf("public"), objectOf("exponent")));
    EXPECT_TRUE(keys.holdsPublicKey(objectOf("public")));
    struct Case {
        const char* what;
        std::string publicKey, exponent;
    } misses[] = {
        {"another exponent object", "public", "exponenT"},
        {"a longer exponent object", "public", "exponent!"},
        {"an empty exponent object", "public", ""},
        {"another public key object", "publiC", "exponent"},
        {"a shorter public key object", "publi", "exponent"},
    };
    for (const Case& c : misses) {
        EXPECT_EQ(nullptr, keys.find(objectOf(c.publicKey), objectOf(c.exponent))) << c.what;
    }

    // A key kept for the same public key object takes the place of the first.
    auto replacing = someKey();
    keys.keep(objectOf("public"), objectOf("other"), replacing);
    EXPECT_EQ(nullptr, keys.find(objectOf("public"), objectOf("exponent")));
    EXPECT_EQ(replacing, keys.find(objectOf("public"), objectOf("other")));

    keys.clear();
    EXPECT_EQ(nullptr, keys.find(objectOf("public"), objectOf("other")));
    EXPECT_FALSE(keys.holdsPublicKey(objectOf("public")));
}

TEST(PreparedKeyCache, KeepsTheMostRecentlyUsedUpToTheBound) {
    rsa::PreparedKeyCache keys;
    auto name = [](std::size_t i) { return objectOf("key " + std::to_string(i)); };
    for (std::size_t i = 0; i < rsa::PreparedKeyCache::kMostKeys; ++i) keys.keep(name(i), name(i), someKey());
    ASSERT_NE(nullptr, keys.find(name(0), name(0)));  // now the most recent
    keys.keep(name(100), name(100), someKey());
    EXPECT_NE(nullptr, keys.find(name(0), name(0)));
    EXPECT_EQ(nullptr, keys.find(name(1), name(1))) << "the least recently used goes first";
    for (std::size_t i = 2; i < rsa::PreparedKeyCache::kMostKeys; ++i) {
        EXPECT_NE(nullptr, keys.find(name(i), name(i))) << i;
    }
}

}  // namespace
