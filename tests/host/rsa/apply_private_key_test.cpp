// The private-key operation as a host calls it: results, blocks, failures.
#include <openssl/rand.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/card_rsa.h"

namespace {

using namespace testing_support;

// With nonZero set, a zero byte becomes 5A. Padding needs this, because a zero in it would be read
// as the separator and cut the block in the wrong place.
Bytes randomBytes(std::size_t count, bool nonZero = false) {
    Bytes bytes(count);
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    if (nonZero) {
        for (unsigned char& byte : bytes) byte = byte == 0 ? 0x5A : byte;
    }
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The big-endian number one above `value`, as long as `value` is.
Bytes plusOne(Bytes value) {
    // Adds from the last byte and goes on only while a byte wraps to zero: 01 FF becomes 01 00,
    // then the carry makes it 02 00. A value of FF bytes alone would wrap to zeros, since no byte
    // is added in front.
    for (auto byte = value.rbegin(); byte != value.rend(); ++byte) {
        if (++*byte != 0) break;  // no carry into the next byte
    }
    return value;
}

// A card with one imported OpenSSL key, and the values that make its cases.
class ImportedKey : public ::testing::Test {
protected:
    // Runs before each test, so no test sees another's objects: a card named after the test and a
    // new key pair. The card has to be connected before the import, whose returned id is what the
    // tests pass to the driver.
    void SetUp() override {
        card_ = DriverHost::instance().connectFresh(::testing::UnitTest::GetInstance()->current_test_info()->name());
        key_ = ReferenceKey::generate(2048);
        id_ = importKey(card_, key_);
    }

    // The modulus length in bytes, 256 for the 2048-bit key of this fixture. Block sizes and
    // inputs below n are worked out from it.
    std::size_t k() const { return key_.modulusLength(); }
    // The input whose private-key result is the given value.
    Bytes inputFor(const Bytes& result) const { return modularPower(result, key_.publicExponent, key_.modulus); }
    // The expected value, computed from d and n outside the driver, so that the driver is not
    // compared with itself.
    Bytes privateResult(const Bytes& input) const {
        return modularPower(input, key_.privateExponent, key_.modulus);
    }
    // Builds a block of exactly k bytes: 00, the type, filler, pad, a 00 separator, the message.
    // The 3 counts the fixed bytes, so a 20-byte message without pad gets 256 - 3 - 20 = 233
    // filler bytes. Pad and message together may not exceed k - 3, or the unsigned length wraps.
    // Neither filler value is zero, so the separator is the first zero after the type.
    Bytes block(unsigned char type, const Bytes& pad, const Bytes& message) const {
        Bytes filler(k() - 3 - pad.size() - message.size(), type == 0x01 ? 0xFF : 0xA7);
        return concat({{0x00, type}, filler, pad, {0x00}, message});
    }

    CardHandle card_ = nullptr;
    ReferenceKey key_;
    std::string id_;
};

// Strip mode 0 gives the bare number. The first rows check against d directly; others pick the
// result first and get the input for it through inputFor, which makes short results and leading
// zeros certain instead of a matter of luck.
TEST_F(ImportedKey, ResultsInTheFewestBytesAppendedToTheOutput) {
    // One byte shorter than the modulus, so it is below n whatever the random bytes are.
    Bytes x = randomBytes(k() - 1);
    Bytes shortResult = {0x01, 0x02};
    // The byte after the zero is not zero: exactly one byte is dropped.
    Bytes oneZeroByte = concat({{0x00}, randomBytes(1, true), randomBytes(k() - 2)});
    // The prefix is what the output array holds before the call, and output is the whole array
    // expected afterwards, prefix included.
    struct Case {
        const char* what;
        Bytes input;
        Bytes prefix;
        Bytes output;
    } cases[] = {
        {"a value below n", x, {}, privateResult(x)},
        {"appended after what the array held", x, {0xAA, 0xBB}, concat({{0xAA, 0xBB}, privateResult(x)})},
        {"a result of two bytes is two bytes", inputFor(shortResult), {}, shortResult},
        {"one leading zero byte dropped", inputFor(oneZeroByte), {}, minimal(oneZeroByte)},
        {"input 0 gives 00", {0x00}, {}, {0x00}},
        {"an empty input is 0", {}, {0xAA}, {0xAA, 0x00}},
        {"input 1 gives 01", {0x01}, {}, {0x01}},
        {"leading zero bytes of the input do not count", concat({Bytes(300, 0x00), x}), {}, privateResult(x)},
    };
    for (const Case& c : cases) {
        Applied applied = applyKey(card_, id_, 0, c.input, c.prefix);
        EXPECT_EQ(VSC_OK, applied.status) << c.what;
        EXPECT_EQ(toHex(c.output), toHex(applied.output)) << c.what;
    }
    // Checks the test data itself: k bytes with one leading zero must shrink to k - 1, here 255,
    // or the row above would not show the dropping of a single byte.
    EXPECT_EQ(k() - 1, minimal(oneZeroByte).size());
}

// Strip mode 1 looks for the message behind the padding. Each row names the block the private
// operation should yield, and inputFor turns it into the input. The layout is lax in that types 01
// and 02 both pass and the padding may be empty.
TEST_F(ImportedKey, StripsTheLaxBlockLayout) {
    Bytes message = randomBytes(20);
    Bytes prefix = {0xC0, 0xDE};
    // Message is what should be appended to the prefix; it stays empty for the failing rows, whose
    // array must come back holding the prefix alone. One message is filled in after the table by
    // row index 2, so moving rows means changing that index too.
    struct Case {
        const char* what;
        Bytes result;
        int32_t status;
        Bytes message;
    } cases[] = {
        {"type 02", block(0x02, {}, message), VSC_OK, message},
        {"type 01", block(0x01, {}, message), VSC_OK, message},
        {"separator at position 2", concat({{0x00, 0x02, 0x00}, randomBytes(k() - 3)}), VSC_OK, {}},
        {"separator last: empty message", concat({{0x00, 0x02}, randomBytes(k() - 3, true), {0x00}}), VSC_OK, {}},
        {"no separator", concat({{0x00, 0x02}, randomBytes(k() - 2, true)}), VSC_E_BAD_PADDING, {}},
        {"type 03", block(0x03, {}, message), VSC_E_BAD_PADDING, {}},
        // The result drops both leading zero bytes, so the block rebuilt
        // starts 00 A7: a full-length type-00 block never comes back.
        {"type 00 of the modulus length", block(0x00, {}, message), VSC_E_BAD_PADDING, {}},
        {"input 0", {0x00}, VSC_E_BAD_PADDING, {}},
        {"input 1", {0x01}, VSC_E_BAD_PADDING, {}},
    };
    // The separator case: its message is everything after position 2.
    cases[2].message = Bytes(cases[2].result.begin() + 3, cases[2].result.end());
    for (const Case& c : cases) {
        // The rows for input 0 and 1 also go through inputFor, which leaves them as they are: 0
        // and 1 raised to any positive power stay 0 and 1.
        Applied applied = applyKey(card_, id_, 1, inputFor(c.result), prefix);
        EXPECT_EQ(c.status, applied.status) << c.what;
        EXPECT_EQ(toHex(concat({prefix, c.message})), toHex(applied.output)) << c.what;
    }
}

// Text up to the first hash is dropped and the rest is the id, so a qualified name must give the
// same result as the bare one.
TEST_F(ImportedKey, NamesTheKeyByTheTextAfterTheFirstHash) {
    Bytes x = randomBytes(k() - 1);
    Applied plain = applyKey(card_, id_, 0, x);
    Applied qualified = applyKey(card_, "slot 1#" + id_, 0, x);
    EXPECT_EQ(VSC_OK, qualified.status);
    EXPECT_EQ(toHex(plain.output), toHex(qualified.output));
    // Only the first hash splits the name: what remains here is "b#" and the id, which names no
    // object on the card.
    EXPECT_EQ(VSC_E_FAILED, applyKey(card_, "a#b#" + id_, 0, x).status);
}

// Broken keys are made from the two good objects of the imported key, stored under new names with
// the private exponent under "p" plus the name. In each pair one thing is wrong, so the failure
// can be put down to it.
TEST_F(ImportedKey, FailuresLeaveTheOutputAlone) {
    Bytes publicKeyObject = readObject(card_, id_);
    Bytes exponentObject = readObject(card_, "p" + id_);
    Bytes wrongExponent = exponentObject;
    wrongExponent.back() ^= 0x02;  // still odd, no longer d

    updateObject(card_, "lonely", publicKeyObject);
    updateObject(card_, "junk", {0x01, 0x02});
    updateObject(card_, "pjunk", exponentObject);
    updateObject(card_, "octets", publicKeyObject);
    // The same bytes with the tag changed from 02, INTEGER, to 04, OCTET STRING. Length and
    // content stay valid, so only a check of the tag can refuse it.
    updateObject(card_, "poctets", concat({{0x04}, Bytes(exponentObject.begin() + 1, exponentObject.end())}));
    updateObject(card_, "wrong", publicKeyObject);
    updateObject(card_, "pwrong", wrongExponent);
    std::string longId(300, 'L');  // fits no companion id buffer
    updateObject(card_, longId, publicKeyObject);
    // Both objects are stored for the long id as well, so the call cannot fail merely because one
    // of them is absent.
    updateObject(card_, "p" + longId, exponentObject);

    Bytes x = randomBytes(k() - 1);
    // Reduced modulo n, the inputs n and n + 1 would be 0 and 1, which are valid inputs. They have
    // to be refused, not reduced.
    Bytes nPlusOne = plusOne(key_.modulus);
    struct Case {
        std::string what;
        std::string id;
        Bytes input;
    } cases[] = {
        {"an id that names nothing", "1-2", x},
        {"no private-exponent object", "lonely", x},
        {"a public key object that is no SubjectPublicKeyInfo", "junk", x},
        {"a private-exponent object that is no INTEGER", "octets", x},
        {"exponents that do not belong to the modulus", "wrong", x},
        {"an id too long for the companion id", longId, x},
        {"a reserved key", "__reader__", x},
        {"input n", id_, key_.modulus},
        {"input n + 1", id_, nPlusOne},
        {"input far above n", id_, concat({{0x01}, key_.modulus})},
    };
    for (const Case& c : cases) {
        // These failures come before any padding is looked at, so the status is VSC_E_FAILED in
        // both modes and not the padding status.
        for (int32_t strip : {0, 1}) {
            Applied applied = applyKey(card_, c.id, strip, c.input, {0xEE});
            EXPECT_EQ(VSC_E_FAILED, applied.status) << c.what << ", strip " << strip;
            EXPECT_EQ("EE", toHex(applied.output)) << c.what << ", strip " << strip;
        }
    }
}

TEST(LargeModulus, AMessageLongerThan512BytesComesBackWhole) {
    // Above 4096 bits a message can outgrow the 512-byte buffer of smaller
    // keys; the buffer grows with the block instead of being overrun.
    CardHandle card = DriverHost::instance().connectFresh("LargeModulus");
    // 4200 bits make k = 525, and 525 - 11 leaves a message of 514 bytes, just over 512. The 11
    // bytes are 00 02, eight of padding and the separator.
    ReferenceKey key = ReferenceKey::generate(4200);
    std::string id = importKey(card, key);
    std::size_t k = key.modulusLength();
    Bytes message = randomBytes(k - 11);
    // Keeps the test meaningful if the key size is ever changed: with a message of 512 bytes or
    // fewer it would pass without reaching the case it is for.
    ASSERT_GT(message.size(), 512u);
    Bytes block = concat({{0x00, 0x02}, randomBytes(8, true), {0x00}, message});
    Applied applied = applyKey(card, id, 1, modularPower(block, key.publicExponent, key.modulus));
    EXPECT_EQ(VSC_OK, applied.status);
    EXPECT_EQ(toHex(message), toHex(applied.output));

    // and what OpenSSL encrypts to it
    Bytes encrypted = encryptPkcs1(key.key.get(), message);
    EXPECT_EQ(toHex(message), toHex(applyKey(card, id, 1, encrypted).output));
}

}  // namespace
