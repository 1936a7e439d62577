// The one comparison of secrets and the masks the block scans are built of.
#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "platform/constant_time.h"

namespace {

using namespace std::string_view_literals;
namespace ct = platform::ct;

TEST(ConstantTime, SecretsEqualOnlyWhenEveryByteAndTheLengthAgree) {
    struct Case {
        std::string_view expected, offered;
        bool equal;
    };
    // Texts with a NUL inside need the sv suffix: a plain literal ends at the first NUL, so "a\0b"
    // and "a\0c" would both be "a" and compare equal.
    const Case cases[] = {
        {"123456", "123456", true},
        {"", "", true},
        {"a\0b"sv, "a\0b"sv, true},
        {"123456", "023456", false},    // the first byte
        {"123456", "123457", false},    // the last byte
        {"123456", "12345", false},     // a prefix of the code
        {"12345", "123456", false},     // the code as a prefix
        {"", "1", false},
        {"1", "", false},
        {"a\0b"sv, "a\0c"sv, false},    // past a NUL byte
        {"\x80\xff"sv, "\x00\xff"sv, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, ct::secretsEqual(c.expected, c.offered))
            << "expected of " << c.expected.size() << " bytes, offered of " << c.offered.size();
    }
}

TEST(ConstantTime, MasksAreAllOnesOrZero) {
    constexpr std::size_t ones = ~std::size_t{0};
    // The highest bit alone, 2^63 where size_t has 64 bits.
    constexpr std::size_t top = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1);
    EXPECT_EQ(ones, ct::isZero(0));
    // These set the lowest bit, the low byte, the highest bit and all bits, so a mask that looks
    // at only part of the word gets one of them wrong.
    for (std::size_t value : {std::size_t{1}, std::size_t{0xFF}, top, ones}) {
        EXPECT_EQ(0u, ct::isZero(value)) << value;
    }
    EXPECT_EQ(ones, ct::equal(2, 2));
    EXPECT_EQ(0u, ct::equal(2, 3));
    EXPECT_EQ(0u, ct::equal(0, top));

    struct Order {
        std::size_t a, b;
        bool less;
    };
    // Both operands stay below top in each pair, with 0 and top - 1 the widest gap. Nothing here
    // shows what less gives for larger values.
    for (const Order& o : {Order{0, 1, true}, Order{9, 10, true}, Order{10, 10, false}, Order{11, 10, false},
                           Order{0, top - 1, true}, Order{top - 1, 0, false}}) {
        EXPECT_EQ(o.less ? ones : 0u, ct::less(o.a, o.b)) << o.a << " < " << o.b;
    }
    // A full mask picks the second argument, a zero mask the third.
    EXPECT_EQ(7u, ct::select(ones, 7, 9));
    EXPECT_EQ(9u, ct::select(0, 7, 9));
}

}  // namespace
