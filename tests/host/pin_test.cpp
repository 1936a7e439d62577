// The user PIN and the PUK as a host checks and sets them, and how the token
// keeps them.
#include <openssl/evp.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"
#include "tests/support/failing_writes.h"
#include "tests/support/probe_card.h"
#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::DriverHost;
using testing_support::readFile;

// The "" default makes an absent key and an empty value look alike, so callers use this only where
// that difference does not matter.
std::string storedValue(const std::string& tokenPath, const char* key) {
    ZEVProperties token;
    EXPECT_EQ(ZEV_OK, token.load(tokenPath.c_str()));
    return token.getProperty(key, "");
}

// Writes `value` under `key` as someone editing the token file would, and
// reconnects so that the driver reads it.
CardHandle editToken(const std::string& readerName, const char* key, const std::string& value) {
    DriverHost& host = DriverHost::instance();
    // Disconnecting comes before the edit, and connecting after the save, because the driver works
    // from what it read at Connect. A reconnect under the same reader name keeps the existing
    // token file, so the edited value is what gets loaded.
    EXPECT_EQ(VSC_OK, host.disconnect()(nullptr));
    ZEVProperties token;
    const std::string path = host.tokenPath(readerName);
    EXPECT_EQ(ZEV_OK, token.load(path.c_str()));
    token.putProperty(key, value.c_str());
    EXPECT_EQ(ZEV_OK, token.save(path.c_str(), ""));
    return host.connectFresh(readerName);
}

// The text after the last "$" is added too, even when it is empty: "a$b" gives two fields, "a$"
// gives "a" and "", and "" gives one empty field. A surplus "$" in a record therefore shows up as
// an extra field.
std::vector<std::string> fieldsOf(const std::string& stored) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = stored.find('$', start)) != std::string::npos; start = end + 1) {
        fields.push_back(stored.substr(start, end - start));
    }
    fields.push_back(stored.substr(start));
    return fields;
}

// The digits are upper case because the result is compared as text with the hash in the token. The
// high half of each byte comes first, so 0xA7 gives "A7".
std::string hexOf(const std::vector<unsigned char>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

std::vector<unsigned char> bytesOfHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    // The bound i + 1 < size takes whole pairs only, so an odd last digit is dropped: "ABC" gives
    // the single byte AB.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// PBKDF2-HMAC-SHA256 as OpenSSL computes it: the outside referee for the
// stored form.
std::string opensslHash(const std::string& code, const std::vector<unsigned char>& salt, int iterations) {
    // SHA-256 yields 32 bytes, which become the 64 hex digits of a stored hash. OpenSSL returns 1
    // on success.
    std::vector<unsigned char> hash(32);
    EXPECT_EQ(1, PKCS5_PBKDF2_HMAC(code.data(), static_cast<int>(code.size()), salt.data(),
                                   static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                   static_cast<int>(hash.size()), hash.data()));
    return hexOf(hash);
}

TEST(VerifyPIN, KindOneIsThePinAndEveryOtherKindThePuk) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("kinds");
    ASSERT_EQ(VSC_OK, host.changePin()(card, 1, "pin-1111"));
    ASSERT_EQ(VSC_OK, host.changePin()(card, 2, "puk-2222"));
    // Zero, a negative number and an unused high number all have to select the PUK. Each kind is
    // tried with both codes, so a kind that accepted either of them would fail.
    for (int32_t kind : {0, 2, -1, 7}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(VSC_OK, host.verifyPin()(card, kind, "puk-2222"));
        EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, kind, "pin-1111"));
    }
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, "pin-1111"));
    EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, "puk-2222"));

    // Setting with another PUK kind replaces the same PUK; the PIN stays.
    ASSERT_EQ(VSC_OK, host.changePin()(card, -1, "puk-3333"));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 2, "puk-3333"));
    EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 2, "puk-2222"));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, "pin-1111"));
}

TEST(VerifyPIN, OnlyTheExactCodeMatches) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("exact");
    ASSERT_EQ(VSC_OK, host.changePin()(card, 1, "Secret 1"));
    // These differ from the code by case, by a space at either end, by length or by one character,
    // which rules out trimming, case folding and prefix matching.
    for (const char* wrong : {"secret 1", "SECRET 1", "Secret 1 ", " Secret 1", "Secret", "Secret 2", ""}) {
        EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, wrong)) << '"' << wrong << '"';
    }
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, "Secret 1")) << "after any number of rejections";

    // An empty code can be set like another one, and from then on it matches only itself. That is
    // not the same as having no code stored, where the empty code is rejected too.
    ASSERT_EQ(VSC_OK, host.changePin()(card, 1, ""));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, ""));
    EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, " "));
    EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, "Secret 1"));
}

TEST(VerifyPIN, WithNoStoredCodeAndNoDefaultNothingMatches) {
    DriverHost& host = DriverHost::instance();
    const char* const codes[] = {"", "0000", "1234"};
    CardHandle card = host.connectFresh("no-codes");
    // A new token has neither code. The empty string is among the tries because a missing entry
    // read as "" would otherwise match it.
    for (int32_t kind : {1, 2}) {
        for (const char* code : codes) {
            EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, kind, code)) << "new token " << kind << " " << code;
        }
    }

    // Before any Connect the map is empty only in a process that has
    // connected to nothing yet: a process of its own.
    std::vector<std::string> commands;
    // Filled in step with the commands, one result line for each verify: two kinds times three
    // codes make six.
    std::vector<std::string> expected;
    for (const char* kind : {"1", "2"}) {
        for (const char* code : codes) {
            commands.insert(commands.end(), {"verify", kind, code});
            expected.push_back("verify=" + std::to_string(VSC_SW_PIN_REJECTED));
        }
    }
    // The command list holds no connect, so the probe checks codes against a map that has never
    // been loaded.
    auto run = testing_support::runProbe({host.dataFolder(), host.root() + "/registry.ini", host.root()}, commands);
    ASSERT_EQ(0, run.exitCode);
    EXPECT_EQ(expected, testing_support::linesOf(run.output)) << "before any Connect";
}

TEST(VerifyPIN, ChangesNothing) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("verify-only");
    ASSERT_EQ(VSC_OK, host.changePin()(card, 1, "kept-pin"));
    const std::string before = readFile(host.tokenPath("verify-only"));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, "kept-pin"));
    EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, "other"));
    // No PUK was set on this token, so this covers a check against an absent code, which must not
    // create an entry either.
    EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 2, "other"));
    EXPECT_EQ(before, readFile(host.tokenPath("verify-only")));
}

TEST(PinArguments, ANullCodeIsRefusedAndStoresNothing) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("null-codes");
    ASSERT_EQ(VSC_OK, host.changePin()(card, 1, "pin-before"));
    ASSERT_EQ(VSC_OK, host.changePin()(card, 2, "puk-before"));
    // Taken after both codes are set, so that a null treated as an empty code, or as a request to
    // clear the entry, would change the file.
    const std::string before = readFile(host.tokenPath("null-codes"));

    EXPECT_EQ(VSC_E_BAD_ARGS, host.verifyPin()(card, 1, nullptr));
    EXPECT_EQ(VSC_E_BAD_ARGS, host.changePin()(card, 1, nullptr));
    EXPECT_EQ(VSC_E_BAD_ARGS, host.changePin()(card, 2, nullptr));
    EXPECT_EQ(VSC_E_BAD_ARGS, host.initPin()(card, nullptr));

    EXPECT_EQ(before, readFile(host.tokenPath("null-codes")));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, "pin-before"));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 2, "puk-before"));
}

TEST(InitPIN, SetsTheUserPinAndLeavesThePuk) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("init");
    ASSERT_EQ(VSC_OK, host.changePin()(card, 2, "puk-init"));
    // Comparing the stored text is stricter than verifying the PUK: setting even the same code
    // again would pick a new salt and change this text.
    const std::string puk = storedValue(host.tokenPath("init"), "__puk__");
    EXPECT_EQ(VSC_OK, host.initPin()(card, "pin-init"));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, "pin-init"));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 2, "puk-init"));
    EXPECT_EQ(puk, storedValue(host.tokenPath("init"), "__puk__"));
    EXPECT_NE("", storedValue(host.tokenPath("init"), "__pin__"));
}

TEST(PinStorage, TheTokenHoldsASaltedHashThatOpenSslRecomputes) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("hashed");
    const std::string pin = "pin-7391-plain", puk = "puk-5820-plain";
    ASSERT_EQ(VSC_OK, host.initPin()(card, pin.c_str()));
    ASSERT_EQ(VSC_OK, host.changePin()(card, 0, puk.c_str()));

    const std::string path = host.tokenPath("hashed");
    const std::string file = readFile(path);
    // The whole file is searched, not just the two entries, so a copy of a code under another key
    // would be found as well.
    for (const std::string& code : {pin, puk}) {
        EXPECT_EQ(std::string::npos, file.find(code)) << "in the clear: " << code;
    }
    const std::pair<const char*, std::string> stored[] = {{"__pin__", pin}, {"__puk__", puk}};
    std::vector<std::string> salts;
    for (const auto& [key, code] : stored) {
        SCOPED_TRACE(key);
        // A record reads name$iterations$salt$hash, with the salt and the hash in hex.
        std::vector<std::string> fields = fieldsOf(storedValue(path, key));
        ASSERT_EQ(4u, fields.size());
        EXPECT_EQ("pbkdf2-sha256", fields[0]);
        const int iterations = std::stoi(fields[1]);
        EXPECT_GE(iterations, 100000);
        EXPECT_GE(fields[2].size(), 32u) << "a salt of 16 bytes at least";
        // The salt and the count come from the record itself, so the hash must follow from the
        // code and those two values alone.
        EXPECT_EQ(opensslHash(code, bytesOfHex(fields[2]), iterations), fields[3]);
        salts.push_back(fields[2]);
    }
    // Equal salts would mean that the salt is fixed for the token or the driver. Setting the same
    // PIN again below makes the same check over time.
    EXPECT_NE(salts[0], salts[1]);

    // The same code again gets a salt of its own.
    const std::string first = storedValue(path, "__pin__");
    ASSERT_EQ(VSC_OK, host.changePin()(card, 1, pin.c_str()));
    EXPECT_NE(first, storedValue(path, "__pin__"));
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, pin.c_str()));
}

TEST(PinStorage, TheParametersAreReadFromTheStoredValue) {
    DriverHost& host = DriverHost::instance();
    // This connect creates the token file, which editToken has to load before it can change it.
    host.connectFresh("older-form");
    const std::vector<unsigned char> salt = bytesOfHex("00112233445566778899AABBCCDDEEFF");
    // A count of 1000 lies below the 100000 that the driver's own records must reach. The code
    // matches only if the driver takes the count from the record and not from its current setting.
    const std::string value = "pbkdf2-sha256$1000$" + hexOf(salt) + "$" + opensslHash("older", salt, 1000);
    CardHandle card = editToken("older-form", "__pin__", value);
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, "older"));
    EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, "Older"));
    // The text of a valid record must not work as a code, or reading the token file would be
    // enough to pass the check.
    EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, value.c_str()));
}

TEST(PinStorage, AValueNotInTheHashFormIsTheCodeItself) {
    const std::string hash64(64, 'A'), salt32(32, '0');
    // None of these has the "pbkdf2-sha256$" start: the third lacks the "$" and the fourth names
    // another hash, though the rest of it is well formed. The empty value is a stored code too, so
    // "" matches it, unlike on a token with no entry.
    const std::string values[] = {
        "1234",
        "",
        "pbkdf2-sha256",
        "pbkdf2-sha512$1000$" + salt32 + "$" + hash64,
    };
    DriverHost& host = DriverHost::instance();
    host.connectFresh("hand-edited");
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        CardHandle card = editToken("hand-edited", "__puk__", value);
        EXPECT_EQ(VSC_OK, host.verifyPin()(card, 2, value.c_str()));
        // One more character must fail, so the comparison covers the full length. For the empty
        // value this tries "0".
        EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 2, (value + "0").c_str()));
    }
}

// A record in the hash form that the driver would not write matches no
// code, not even its own text, and is judged at once: a count of 10^8 took
// 21 s a check.
TEST(PinStorage, AHashRecordOutsideTheDriversParametersMatchesNothingAtOnce) {
    const std::vector<unsigned char> salt = bytesOfHex("00112233445566778899AABBCCDDEEFF");
    const std::string salt32 = hexOf(salt), hash64(64, 'A');
    // Each record breaks one rule and keeps the rest in form. The first hash is the real one for
    // "1234" at a single iteration, so a driver that cut the huge count down to 1 would wrongly
    // accept it. The last one ends in a surplus "$", which makes a fifth field.
    const std::string values[] = {
        "pbkdf2-sha256$100000000$" + salt32 + "$" + opensslHash("1234", salt, 1),  // a count far above
        "pbkdf2-sha256$200001$" + salt32 + "$" + hash64,                             // just above
        "pbkdf2-sha256$0$" + salt32 + "$" + hash64,                                  // no iterations
        "pbkdf2-sha256$1000$" + salt32 + "00$" + hash64,                             // salt too long
        "pbkdf2-sha256$1000$" + salt32.substr(2) + "$" + hash64,                     // salt too short
        "pbkdf2-sha256$1000$" + salt32 + "$" + hash64.substr(2),                     // hash too short
        "pbkdf2-sha256$1000$" + salt32 + "$" + hash64 + "00",                        // hash too long
        "pbkdf2-sha256$1000$0G" + salt32.substr(2) + "$" + hash64,                   // not hex
        "pbkdf2-sha256$x1000$" + salt32 + "$" + hash64,
        "pbkdf2-sha256$1000$" + salt32 + "$" + hash64 + "$",
    };
    DriverHost& host = DriverHost::instance();
    host.connectFresh("damaged-record");
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        CardHandle card = editToken("damaged-record", "__pin__", value);
        // The clock starts after editToken, so the file work and the reconnect do not count
        // towards the limit. It covers both checks below.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, "1234"));
        // The record must not fall back to being a plain code, as the values outside the hash form
        // do.
        EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, value.c_str()));
        // A bound on a stall, far above a check's cost: not a speed figure.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST(ChangePIN, AFailedSaveStillReturnsZeroAndTheCodeHoldsUntilDisconnect) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("unsaved");
    ASSERT_EQ(VSC_OK, host.changePin()(card, 1, "saved-pin"));
    {
        testing_support::FailingWrites noWrites;
        // Setting a code returns VSC_OK even though the save fails, where the object operations
        // report the failure. A caller cannot tell from the result that the new code will be lost.
        EXPECT_EQ(VSC_OK, host.changePin()(card, 1, "unsaved-pin"));
        EXPECT_EQ(VSC_OK, host.initPin()(card, "unsaved-init"));
    }
    // The last code set wins in memory, although neither of the two reached the file.
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, "unsaved-init"));
    // Disconnecting drops the unsaved code. The next connect loads the token again, which still
    // holds "saved-pin".
    EXPECT_EQ(VSC_OK, host.disconnect()(card));
    card = host.connectFresh("unsaved");
    EXPECT_EQ(VSC_OK, host.verifyPin()(card, 1, "saved-pin"));
    EXPECT_EQ(VSC_SW_PIN_REJECTED, host.verifyPin()(card, 1, "unsaved-init"));
}

}  // namespace
