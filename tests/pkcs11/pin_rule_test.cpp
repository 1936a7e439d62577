// The lengths of new codes: one rule for the module and the command-line
// tool, told to clients in the token information and held by every entry
// point that sets a code.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/pkcs11/module_under_test.h"
#include "tools/code_rules.h"

using namespace pkcs11_testing;

namespace {

// The count is of parts, not bytes: repeated("\xC3\xA9", 64) gives 128 bytes that hold 64
// characters.
std::string repeated(const std::string& part, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

// The module's functions take a pointer to non-const bytes, hence the non-const reference. The
// pointer looks into the caller's string and holds only while that string lives unchanged; the
// length travels separately.
CK_UTF8CHAR_PTR bytes(std::string& value) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(value.data());
}

}  // namespace

TEST(Pkcs11PinRule, TokenInformationStatesTheToolsRule) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    CK_TOKEN_INFO info{};
    ASSERT_EQ(CKR_OK, f.C_GetTokenInfo(0, &info));
    EXPECT_EQ(tool::kPinRule.minimum, info.ulMinPinLen);
    EXPECT_EQ(tool::kPinRule.maximum, info.ulMaxPinLen);
    EXPECT_EQ(CKR_OK, f.C_CloseSession(session));
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// Each new code is set from the one before, so a refused code leaves the
// previous one in force.
TEST(Pkcs11PinRule, NewUserPinsAreCountedInCharacters) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    struct Case {
        const char* what;
        std::string pin;
        CK_RV expected;
    };
    // The multi-byte rows tell characters from bytes: 64 four-byte characters are 256 bytes and
    // pass, while 65 two-byte characters are only 130 bytes and are refused. No limit in bytes
    // could give both results.
    const Case cases[] = {
        {"three characters", "123", CKR_PIN_LEN_RANGE},
        {"four characters", "1234", CKR_OK},
        {"64 characters", repeated("a", 64), CKR_OK},
        {"65 characters", repeated("a", 65), CKR_PIN_LEN_RANGE},
        {"64 two-byte characters", repeated("\xC3\xA9", 64), CKR_OK},
        {"64 four-byte characters", repeated("\xF0\x9F\x94\x91", 64), CKR_OK},
        {"65 two-byte characters", repeated("\xC3\xA9", 65), CKR_PIN_LEN_RANGE},
    };
    std::string current = kUserPin;
    for (const Case& c : cases) {
        std::string pin = c.pin;
        EXPECT_EQ(c.expected, f.C_SetPIN(session, bytes(current), current.size(), bytes(pin), pin.size())) << c.what;
        // Had a refused code taken effect after all, the next row would present the wrong old code
        // and miss its expected result. After the last row, the code in force is the one of 64
        // four-byte characters.
        if (c.expected == CKR_OK) {
            current = pin;
        }
    }
    ASSERT_EQ(CKR_OK, f.C_Logout(session));
    EXPECT_EQ(CKR_OK, f.C_Login(session, CKU_USER, bytes(current), current.size()))
        << "the last code accepted logs in";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

TEST(Pkcs11PinRule, ThePukAndAPinSetByTheOfficerFollowTheToolsRules) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    // The user has to leave first: a token holds one kind of login at a time, and C_InitPIN works
    // only for the officer.
    ASSERT_EQ(CKR_OK, f.C_Logout(session));
    ASSERT_EQ(CKR_OK, f.C_Login(session, CKU_SO, text(kSoPin), length(kSoPin)));
    std::string tooShort(3, '1'), tooLong(65, '1');
    EXPECT_EQ(CKR_PIN_LEN_RANGE, f.C_InitPIN(session, bytes(tooShort), tooShort.size()));
    EXPECT_EQ(CKR_PIN_LEN_RANGE, f.C_InitPIN(session, bytes(tooLong), tooLong.size()));
    std::string shortPuk(tool::kPukRule.minimum - 1, '7'), puk(tool::kPukRule.minimum, '7');
    std::string soPin = kSoPin;
    // C_SetPIN changes the code of whoever is logged in, here the officer's.
    EXPECT_EQ(CKR_PIN_LEN_RANGE, f.C_SetPIN(session, bytes(soPin), soPin.size(), bytes(shortPuk), shortPuk.size()))
        << "a PUK the tool would refuse";
    // The old code is given again unchanged, so this also shows that the refusal above left it in
    // force.
    EXPECT_EQ(CKR_OK, f.C_SetPIN(session, bytes(soPin), soPin.size(), bytes(puk), puk.size()));
    ASSERT_EQ(CKR_OK, f.C_Logout(session));
    EXPECT_EQ(CKR_OK, f.C_Login(session, CKU_SO, bytes(puk), puk.size()));
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}
