#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "rsa/pkcs1_block.h"
#include "tests/support/rsa_referee.h"

namespace {

using testing_support::Bytes;
using testing_support::fromHex;
using testing_support::toHex;

TEST(UnpadPkcs1Block, LaxLayoutTable) {
    struct Case {
        const char* block;
        bool valid;
        const char* message;
    } cases[] = {
        {"0002A1B2C3D4E5F6A7B800CAFE", true, "CAFE"},  // type 02, eight pad bytes
        {"0001FFFFFFFFFFFFFFFF00CAFE", true, "CAFE"},  // type 01
        {"0000FFFF00CAFE", true, "CAFE"},              // type 00
        {"000200CAFE", true, "CAFE"},                  // separator at position 2: no pad at all
        {"000200000102", true, "000102"},              // the first 00 is the separator
        {"0002A1A200", true, ""},                      // separator last: empty message
        {"000200", true, ""},                          // the shortest valid block
        {"0002A1A2A3", false, ""},                     // no separator
        {"0002", false, ""},                           // two bytes: inputs 0 and 1
        {"00", false, ""},
        {"", false, ""},
        {"0003A100CAFE", false, ""},                   // type 03
        {"00FFA100CAFE", false, ""},
        {"0102A100CAFE", false, ""},                   // first byte not 00
    };
    for (const Case& c : cases) {
        Bytes block = fromHex(c.block);
        unsigned char message[64];
        std::memset(message, 0x5A, sizeof message);
        uint32_t length = 0xDEADBEEF;  // the capacity is never read
        int32_t result = UnpadPkcs1Block(block.data(), static_cast<int32_t>(block.size()), message, &length);
        EXPECT_EQ(c.valid ? 1 : 0, result) << c.block;
        if (c.valid) {
            EXPECT_EQ(c.message, toHex(Bytes(message, message + length))) << c.block;
            EXPECT_EQ(0x5A, message[length]) << "wrote past the message: " << c.block;
        } else {
            EXPECT_EQ(0xDEADBEEFu, length) << c.block;
            EXPECT_EQ(0x5A, message[0]) << c.block;
        }
    }
}

}  // namespace
