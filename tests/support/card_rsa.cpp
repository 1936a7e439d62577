/*
 * Wraps driver table calls for tests, turning Bytes into ZEVByteArray on the way in and back on
 * the way out. The driver is reached through DriverHost::instance(), so the first call in a
 * process also loads it. Import, read and update expect VSC_OK themselves, while applyKey hands
 * the status back for the caller to judge.
 */
#include "tests/support/card_rsa.h"

#include <gtest/gtest.h>

namespace testing_support {

ZEVByteArray arrayOf(const Bytes& bytes) {
    return ZEVByteArray(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

Bytes bytesOf(const ZEVByteArray& array) {
    return Bytes(array.getContent(), array.getContent() + array.getLength());
}

std::string importKey(CardHandle card, const Bytes& modulus, const Bytes& privateExponent,
                      const Bytes& publicExponent) {
    // Zeroed, so an import that fails without writing an id returns an empty string; EXPECT_EQ
    // records the failure but lets the test go on.
    char id[VSC_ID_BUFFER_SIZE] = {};
    EXPECT_EQ(VSC_OK, DriverHost::instance().putKeyPair()(card, arrayOf(modulus), arrayOf(privateExponent),
                                                         arrayOf(publicExponent), id));
    return id;
}

std::string importKey(CardHandle card, const ReferenceKey& key) {
    return importKey(card, key.modulus, key.privateExponent, key.publicExponent);
}

Applied applyKey(CardHandle card, const std::string& objectId, int32_t strip, const Bytes& input,
                 const Bytes& prefix) {
    // Goes in holding the prefix and is copied back whole, so the caller sees what became of bytes
    // already there.
    ZEVByteArray output = arrayOf(prefix);
    Applied applied;
    applied.status = DriverHost::instance().applyPrivateKey()(card, objectId.c_str(), strip, arrayOf(input), output);
    applied.output = bytesOf(output);
    return applied;
}

Bytes readObject(CardHandle card, const std::string& objectId) {
    ZEVByteArray value;
    EXPECT_EQ(VSC_OK, DriverHost::instance().readObject()(card, objectId.c_str(), 0, value));
    return bytesOf(value);
}

void updateObject(CardHandle card, const std::string& objectId, const Bytes& value) {
    EXPECT_EQ(VSC_OK, DriverHost::instance().updateObject()(card, objectId.c_str(), 0, arrayOf(value)));
}

}  // namespace testing_support
