/*
 * Checks how ZEVByteArray reads and writes hex text and how it grows by append and copy.
 * hexAfterLoad sends a text through load and toHexString, so the table can state the expected
 * bytes as hex.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "zev2.h"

namespace {

std::string hexAfterLoad(const char* text) {
    ZEVByteArray bytes;
    bytes.append(0x55);  // load replaces whatever the array held
    bytes.load(text);
    return bytes.toHexString();
}

TEST(ByteArray, HexLoadTable) {
    struct Case {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", ""},
        {"00", "00"},
        {"0aFf", "0AFF"},
        {"A0101010101", "0A0101010101"},  // odd count: as if a 0 led
        {"1", "01"},
        {"0G", ""},                       // not hex: nothing
        {"12 34", ""},
        {"12-", ""},
        {"1234\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hex, hexAfterLoad(c.text)) << "text \"" << c.text << "\"";
    }
    // A null text must also clear the 0x55 put in beforehand.
    EXPECT_EQ("", hexAfterLoad(nullptr));
}

TEST(ByteArray, EveryByteRoundTripsThroughHex) {
    ZEVByteArray all;
    for (int byte = 0; byte < 256; ++byte) {
        all.append(static_cast<unsigned char>(byte));
    }
    ZEVByteArray back;
    back.load(all.toHexString());
    // Fatal on purpose: the memcmp below reads 256 bytes from both arrays.
    ASSERT_EQ(256u, back.getLength());
    EXPECT_EQ(0, std::memcmp(all.getContent(), back.getContent(), 256));
}

TEST(ByteArray, ConstructAppendCopy) {
    const unsigned char raw[] = {1, 2, 3};
    ZEVByteArray bytes(raw, 3);
    // Takes only the first two bytes of raw: 01 02 03, then 01 02, then FF make six.
    bytes.append(raw, 2);
    bytes.append(0xFF);
    bytes.append(nullptr, 0);
    ZEVByteArray copy(bytes);
    EXPECT_EQ(std::string("0102030102FF"), copy.toHexString());
    EXPECT_EQ(6u, copy.getLength());
}

}  // namespace
