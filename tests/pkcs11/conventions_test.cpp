// The conventions every client relies on, through the function list: bad
// handles and arguments, operations out of order, templates of the wrong
// form, the two-call buffer protocol, and login.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

// One row of the table: a call, the result it must give and a name to print when it gives another.
// The rows share one logged-in session, so a row that starts an operation must also see it ended,
// and none may log the user out.
struct CallCase {
    const char* name;
    CK_RV expected;
    std::function<CK_RV(CK_SESSION_HANDLE session, const KeyPair& key)> call;
};

// Runs the rows in order on one session and one key pair. Each row is built so that a single thing
// is wrong with the call, which leaves the expected code as the only fitting answer.
TEST(Pkcs11Conventions, EachCallGivesTheStandardResult) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    KeyPair key = testKey(session);
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL notABool = 2;
    uint16_t shortClass = CKO_DATA;  // shorter than a CK_ULONG of any platform

    const CallCase cases[] = {
        {"unknown session", CKR_SESSION_HANDLE_INVALID,
         [&](CK_SESSION_HANDLE, const KeyPair&) {
             CK_SESSION_INFO info;
             return f.C_GetSessionInfo(9999, &info);
         }},
        {"null session info", CKR_ARGUMENTS_BAD,
         [&](CK_SESSION_HANDLE s, const KeyPair&) { return f.C_GetSessionInfo(s, nullptr); }},
        {"unknown slot", CKR_SLOT_ID_INVALID,
         [&](CK_SESSION_HANDLE, const KeyPair&) {
             CK_SLOT_INFO info;
             // Slot 7 does not exist: the module shows a single slot, and the sessions here are
             // opened on slot 0.
             return f.C_GetSlotInfo(7, &info);
         }},
        {"mechanism not offered", CKR_MECHANISM_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             CK_MECHANISM mechanism{CKM_MD5_RSA_PKCS, nullptr, 0};
             return f.C_SignInit(s, &mechanism, k.privateKey);
         }},
        {"mechanism not for signing", CKR_MECHANISM_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             // OAEP is an RSA mechanism, but for encryption. Its missing parameters must not
             // matter: the mechanism is refused for signing before they are looked at, or the
             // result would be CKR_MECHANISM_PARAM_INVALID.
             CK_MECHANISM mechanism{CKM_RSA_PKCS_OAEP, nullptr, 0};
             return f.C_SignInit(s, &mechanism, k.privateKey);
         }},
        {"PSS parameters of the wrong size", CKR_MECHANISM_PARAM_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             CK_RSA_PKCS_PSS_PARAMS parameters{CKM_SHA256, CKG_MGF1_SHA256, 32};
             // The contents fit the mechanism; only the stated size is one byte short of the
             // structure.
             CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS_PSS, &parameters, sizeof parameters - 1};
             return f.C_SignInit(s, &mechanism, k.privateKey);
         }},
        {"PSS hash unlike the mechanism's", CKR_MECHANISM_PARAM_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             // Here the size is right and the parameters agree with each other, SHA-1 with its
             // 20-byte salt, but the mechanism hashes with SHA-256.
             CK_RSA_PKCS_PSS_PARAMS parameters{CKM_SHA_1, CKG_MGF1_SHA1, 20};
             CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS_PSS, &parameters, sizeof parameters};
             return f.C_SignInit(s, &mechanism, k.privateKey);
         }},
        {"signing with the public key", CKR_KEY_TYPE_INCONSISTENT,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
             // The handle is a real object, so the complaint is about the kind of key; the next
             // row, with a handle that names nothing, gets CKR_KEY_HANDLE_INVALID.
             return f.C_SignInit(s, &mechanism, k.publicKey);
         }},
        {"signing with no key", CKR_KEY_HANDLE_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
             return f.C_SignInit(s, &mechanism, 9999);
         }},
        {"sign before SignInit", CKR_OPERATION_NOT_INITIALIZED,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             // This holds only because the SignInit rows above all fail: a refused C_SignInit must
             // leave no operation active.
             CK_BYTE data[4] = {}, signature[256];
             CK_ULONG length = sizeof signature;
             return f.C_Sign(s, data, sizeof data, signature, &length);
         }},
        {"SignInit twice", CKR_OPERATION_ACTIVE,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
             EXPECT_EQ(CKR_OK, f.C_SignInit(s, &mechanism, k.privateKey));
             // The second result is kept until C_Sign has ended the first operation, or later rows
             // would find it still active. That C_Sign succeeds also shows that the refused call
             // left the first operation intact.
             CK_RV second = f.C_SignInit(s, &mechanism, k.privateKey);
             CK_BYTE data[4] = {}, signature[256];
             CK_ULONG length = sizeof signature;
             EXPECT_EQ(CKR_OK, f.C_Sign(s, data, sizeof data, signature, &length));
             return second;
         }},
        {"FindObjects before FindObjectsInit", CKR_OPERATION_NOT_INITIALIZED,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             CK_OBJECT_HANDLE found;
             CK_ULONG count = 0;
             return f.C_FindObjects(s, &found, 1, &count);
         }},
        {"FindObjectsInit twice", CKR_OPERATION_ACTIVE,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             // A null template with a count of 0 is valid and matches every object, so the first
             // call starts a search. C_FindObjectsFinal then ends it for the rows that follow.
             EXPECT_EQ(CKR_OK, f.C_FindObjectsInit(s, nullptr, 0));
             CK_RV second = f.C_FindObjectsInit(s, nullptr, 0);
             EXPECT_EQ(CKR_OK, f.C_FindObjectsFinal(s));
             return second;
         }},
        {"template value with a null pointer", CKR_ARGUMENTS_BAD,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             // A null pointer with a length of 4 promises bytes that are not there.
             CK_ATTRIBUTE search[] = {{CKA_LABEL, nullptr, 4}};
             return f.C_FindObjectsInit(s, search, 1);
         }},
        {"CKA_CLASS of the wrong length", CKR_ATTRIBUTE_VALUE_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             // The value is a valid class, but it takes 2 bytes where a CK_ULONG takes 4 or 8, so
             // the length alone must be refused.
             CK_ATTRIBUTE given[] = {{CKA_CLASS, &shortClass, sizeof shortClass}};
             CK_OBJECT_HANDLE made;
             return f.C_CreateObject(s, given, 1, &made);
         }},
        {"a bool that is neither true nor false", CKR_ATTRIBUTE_VALUE_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             // The length of 1 is right for a CK_BBOOL; the value 2 is neither CK_FALSE (0) nor
             // CK_TRUE (1).
             CK_ATTRIBUTE given[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &notABool, 1}};
             CK_OBJECT_HANDLE made;
             return f.C_CreateObject(s, given, 2, &made);
         }},
        {"an attribute the class does not have", CKR_ATTRIBUTE_TYPE_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             CK_BYTE modulus[] = {1, 2, 3};
             // A modulus belongs to RSA keys, not to a data object.
             CK_ATTRIBUTE given[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_MODULUS, modulus, 3}};
             CK_OBJECT_HANDLE made;
             return f.C_CreateObject(s, given, 2, &made);
         }},
        {"an attribute the module fills itself", CKR_ATTRIBUTE_READ_ONLY,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             // CKA_LOCAL tells whether the key was generated on the token, so a caller may read it
             // but not set it.
             CK_ATTRIBUTE change[] = {{CKA_LOCAL, &yes, 1}};
             return f.C_SetAttributeValue(s, k.privateKey, change, 1);
         }},
        {"no class", CKR_TEMPLATE_INCOMPLETE,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             // CKA_TOKEN is well formed, but without CKA_CLASS nothing says what kind of object to
             // make.
             CK_ATTRIBUTE given[] = {{CKA_TOKEN, &yes, 1}};
             CK_OBJECT_HANDLE made;
             return f.C_CreateObject(s, given, 1, &made);
         }},
        {"a token object from a read-only session", CKR_SESSION_READ_ONLY,
         [&](CK_SESSION_HANDLE, const KeyPair&) {
             CK_SESSION_HANDLE readOnly = 0;
             // A second session without CKF_RW_SESSION. Login state is shared by all sessions of a
             // process, so the user is logged in here too and only the session's read-only state
             // can cause the refusal.
             EXPECT_EQ(CKR_OK, f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &readOnly));
             CK_ATTRIBUTE given[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}};
             CK_OBJECT_HANDLE made;
             CK_RV result = f.C_CreateObject(readOnly, given, 2, &made);
             // Closed before returning, with the result already saved; the shared session stays
             // open and so keeps the login.
             EXPECT_EQ(CKR_OK, f.C_CloseSession(readOnly));
             return result;
         }},
        {"serial flag missing", CKR_SESSION_PARALLEL_NOT_SUPPORTED,
         [&](CK_SESSION_HANDLE, const KeyPair&) {
             CK_SESSION_HANDLE opened = 0;
             // CKF_SERIAL_SESSION must be set in every C_OpenSession call. The refused call opens
             // nothing, so there is nothing to close.
             return f.C_OpenSession(0, CKF_RW_SESSION, nullptr, nullptr, &opened);
         }},
        {"private exponent", CKR_ATTRIBUTE_SENSITIVE,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             // 512 bytes are more than the exponent of a key with a 128-byte modulus needs, so a
             // short buffer cannot be the reason for the refusal.
             CK_BYTE value[512];
             CK_ATTRIBUTE wanted[] = {{CKA_PRIVATE_EXPONENT, value, sizeof value}};
             CK_RV result = f.C_GetAttributeValue(s, k.privateKey, wanted, 1);
             // The length is overwritten as well as the error returned, so a caller that asked for
             // several attributes can tell which one failed.
             EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, wanted[0].ulValueLen);
             return result;
         }},
        {"a private key's attribute asked of the public key", CKR_ATTRIBUTE_TYPE_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             CK_BYTE value[512];
             // The same attribute as in the row before, but a public key has none, so the answer
             // is an unknown type and not a sensitive value.
             CK_ATTRIBUTE wanted[] = {{CKA_PRIVATE_EXPONENT, value, sizeof value}};
             return f.C_GetAttributeValue(s, k.publicKey, wanted, 1);
         }},
        {"an attribute no object has", CKR_ATTRIBUTE_TYPE_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             CK_BYTE value[16];
             CK_ATTRIBUTE wanted[] = {{CKA_VALUE_LEN, value, sizeof value}};
             CK_RV result = f.C_GetAttributeValue(s, k.publicKey, wanted, 1);
             EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, wanted[0].ulValueLen);
             return result;
         }},
        {"login twice", CKR_USER_ALREADY_LOGGED_IN,
         [&](CK_SESSION_HANDLE s, const KeyPair&) { return f.C_Login(s, CKU_USER, text(kUserPin), length(kUserPin)); }},
        {"SO login while the user is", CKR_USER_ANOTHER_ALREADY_LOGGED_IN,
         [&](CK_SESSION_HANDLE s, const KeyPair&) { return f.C_Login(s, CKU_SO, text(kSoPin), length(kSoPin)); }},
        {"unknown user type", CKR_USER_TYPE_INVALID,
         [&](CK_SESSION_HANDLE s, const KeyPair&) { return f.C_Login(s, 7, text(kUserPin), length(kUserPin)); }},
        {"new PIN too short", CKR_PIN_LEN_RANGE,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             // The old PIN is right, so only the new one, two characters long, can be at fault.
             // The refusal also leaves kUserPin valid for the tests that log in later.
             return f.C_SetPIN(s, text(kUserPin), length(kUserPin), text("12"), 2);
         }},
        {"SetPIN with a wrong old PIN", CKR_PIN_INCORRECT,
         [&](CK_SESSION_HANDLE s, const KeyPair&) { return f.C_SetPIN(s, text("000000"), 6, text("654321"), 6); }},
        {"ciphertext shorter than the modulus", CKR_ENCRYPTED_DATA_LEN_RANGE,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
             EXPECT_EQ(CKR_OK, f.C_DecryptInit(s, &mechanism, k.privateKey));
             // RSA ciphertext is exactly as long as the modulus: 100 bytes are given where 128 are
             // needed. The failed C_Decrypt ends the operation, as an error other than
             // CKR_BUFFER_TOO_SMALL does.
             CK_BYTE cipher[100] = {1}, plain[128];
             CK_ULONG plainLength = sizeof plain;
             return f.C_Decrypt(s, cipher, sizeof cipher, plain, &plainLength);
         }},
        {"data too long for PKCS #1 v1.5", CKR_DATA_LEN_RANGE,
         [&](CK_SESSION_HANDLE s, const KeyPair& k) {
             CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
             EXPECT_EQ(CKR_OK, f.C_SignInit(s, &mechanism, k.privateKey));
             // PKCS #1 v1.5 padding takes at least 11 bytes, so a 128-byte modulus leaves room for
             // 117. These 118 are one too many.
             CK_BYTE data[128 - 10] = {}, signature[128];
             CK_ULONG signatureLength = sizeof signature;
             return f.C_Sign(s, data, sizeof data, signature, &signatureLength);
         }},
        {"digesting, which the module does not offer", CKR_FUNCTION_NOT_SUPPORTED,
         [&](CK_SESSION_HANDLE s, const KeyPair&) {
             CK_MECHANISM mechanism{CKM_SHA256, nullptr, 0};
             return f.C_DigestInit(s, &mechanism);
         }},
    };
    // EXPECT and not ASSERT, so one wrong result does not hide those of the later rows.
    for (const CallCase& item : cases) {
        EXPECT_EQ(item.expected, item.call(session, key)) << item.name;
    }
    // Finalizing closes the session and ends the login, so the next test in this process starts
    // from an uninitialised module.
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// Follows one signature, then attributes and the slot list, through the protocol: a null buffer
// asks for the length, a short one is refused and the length needed is given, and neither uses up
// the operation.
TEST(Pkcs11Conventions, ResultsOfKnownLengthFollowTheTwoCallProtocol) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    KeyPair key = testKey(session);

    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    CK_BYTE data[] = "two calls";
    ASSERT_EQ(CKR_OK, f.C_SignInit(session, &mechanism, key.privateKey));
    CK_ULONG signatureLength = 0;
    // With a null buffer the call only reports the length; the operation that C_SignInit started
    // stays active.
    ASSERT_EQ(CKR_OK, f.C_Sign(session, data, sizeof data, nullptr, &signatureLength));
    EXPECT_EQ(128u, signatureLength);
    std::vector<CK_BYTE> signature(signatureLength);
    // Room for 10 bytes where 128 are needed: the call fails, writes 128 back into tooShort and
    // still keeps the operation, which is why the next C_Sign needs no new C_SignInit.
    CK_ULONG tooShort = 10;
    EXPECT_EQ(CKR_BUFFER_TOO_SMALL, f.C_Sign(session, data, sizeof data, signature.data(), &tooShort));
    EXPECT_EQ(128u, tooShort);
    ASSERT_EQ(CKR_OK, f.C_Sign(session, data, sizeof data, signature.data(), &signatureLength));
    // The full 128 bytes of room, so the refusal can only come from the operation having ended.
    CK_ULONG again = signature.size();
    EXPECT_EQ(CKR_OPERATION_NOT_INITIALIZED, f.C_Sign(session, data, sizeof data, signature.data(), &again))
        << "a finished signature ends the operation";

    ASSERT_EQ(CKR_OK, f.C_VerifyInit(session, &mechanism, key.publicKey));
    EXPECT_EQ(CKR_OK, f.C_Verify(session, data, sizeof data, signature.data(), signatureLength));

    CK_ATTRIBUTE modulus{CKA_MODULUS, nullptr, 0};
    ASSERT_EQ(CKR_OK, f.C_GetAttributeValue(session, key.privateKey, &modulus, 1));
    EXPECT_EQ(128u, modulus.ulValueLen) << "the private key carries its modulus";
    std::vector<CK_BYTE> small(4);
    // One request with two outcomes: the modulus does not fit into 4 bytes, while the null pointer
    // for CKA_ID only asks for its length, 2. The call returns the error yet must still handle the
    // second entry.
    CK_ATTRIBUTE both[] = {{CKA_MODULUS, small.data(), small.size()}, {CKA_ID, nullptr, 0}};
    EXPECT_EQ(CKR_BUFFER_TOO_SMALL, f.C_GetAttributeValue(session, key.publicKey, both, 2));
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, both[0].ulValueLen);
    EXPECT_EQ(2u, both[1].ulValueLen) << "the other attributes are still filled";

    CK_ULONG slotCount = 0;
    ASSERT_EQ(CKR_OK, f.C_GetSlotList(CK_TRUE, nullptr, &slotCount));
    EXPECT_EQ(1u, slotCount);
    // A pointer that is not null but has room for 0 slots is a real request, not a question for
    // the count: it fails, and the count needed, 1, is written back.
    CK_ULONG noRoom = 0;
    CK_SLOT_ID slot;
    EXPECT_EQ(CKR_BUFFER_TOO_SMALL, f.C_GetSlotList(CK_TRUE, &slot, &noRoom));
    EXPECT_EQ(1u, noRoom);
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// Takes one session through logout, failed logins and a new login, and checks that the private key
// disappears and returns with the login while the session stays open.
TEST(Pkcs11Conventions, PrivateObjectsNeedTheUsersLogin) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    KeyPair key = testKey(session);
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    std::vector<CK_ATTRIBUTE> privateKeys = {{CKA_CLASS, &privateClass, sizeof privateClass}};
    EXPECT_EQ(1u, findAll(session, privateKeys).size());

    ASSERT_EQ(CKR_OK, f.C_Logout(session));
    // The search itself succeeds without a login; private objects are just left out of its result.
    EXPECT_TRUE(findAll(session, privateKeys).empty());
    CK_ATTRIBUTE label{CKA_LABEL, nullptr, 0};
    // The handle worked before the logout. Reading through it now gives the answer for an object
    // that does not exist, whereas C_SignInit below names the missing login.
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, f.C_GetAttributeValue(session, key.privateKey, &label, 1));
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    EXPECT_EQ(CKR_USER_NOT_LOGGED_IN, f.C_SignInit(session, &mechanism, key.privateKey));
    EXPECT_EQ(CKR_USER_NOT_LOGGED_IN, f.C_Logout(session));
    EXPECT_EQ(CKR_PIN_INCORRECT, f.C_Login(session, CKU_USER, text("1234567"), 7));
    // The length of 8 takes in the NUL and the x after it. A module that treated the PIN as a C
    // string would stop at the NUL and compare 123456 only.
    EXPECT_EQ(CKR_PIN_INCORRECT, f.C_Login(session, CKU_USER, text("123456\0x"), 8))
        << "a PIN with a NUL byte is not the PIN before the NUL";
    // Two wrong PINs came just before, so this also shows that they did not block the PIN.
    EXPECT_EQ(CKR_OK, f.C_Login(session, CKU_USER, text(kUserPin), length(kUserPin)));
    EXPECT_EQ(1u, findAll(session, privateKeys).size());
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

}  // namespace
}  // namespace pkcs11_testing
