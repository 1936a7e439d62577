// The mechanisms with the card's key: each signature scheme single-part and
// in parts, OAEP with a label, and decryption that refuses bad blocks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

using Bytes = std::vector<CK_BYTE>;

// Runs one signing operation and returns the signature cut to its real length. The mechanism comes
// by value because C_SignInit wants a non-const pointer, but any parameter block it points to
// still belongs to the caller and must outlive the call.
Bytes signWith(CK_SESSION_HANDLE session, CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, const Bytes& data,
               bool inParts) {
    CK_FUNCTION_LIST& f = module();
    EXPECT_EQ(CKR_OK, f.C_SignInit(session, &mechanism, key));
    // The buffer is larger than the 128 bytes a 1024-bit key produces. The length goes in as the
    // capacity and comes back as the bytes written, which is why the resize below is needed.
    Bytes signature(512);
    CK_ULONG length = signature.size();
    Bytes input = data;
    if (inParts) {
        // The second part takes the remainder, so an odd size loses no byte: 300 bytes split into
        // 150 and 150, 5 bytes would split into 2 and 3.
        std::size_t half = input.size() / 2;
        EXPECT_EQ(CKR_OK, f.C_SignUpdate(session, input.data(), half));
        EXPECT_EQ(CKR_OK, f.C_SignUpdate(session, input.data() + half, input.size() - half));
        EXPECT_EQ(CKR_OK, f.C_SignFinal(session, signature.data(), &length));
    } else {
        EXPECT_EQ(CKR_OK, f.C_Sign(session, input.data(), input.size(), signature.data(), &length));
    }
    signature.resize(length);
    return signature;
}

// Hands back the result of C_Verify instead of expecting success, because callers check for both
// CKR_OK and CKR_SIGNATURE_INVALID. Only the init step is expected to succeed here.
CK_RV verifyWith(CK_SESSION_HANDLE session, CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, Bytes data,
                 Bytes signature) {
    CK_FUNCTION_LIST& f = module();
    EXPECT_EQ(CKR_OK, f.C_VerifyInit(session, &mechanism, key));
    return f.C_Verify(session, data.data(), data.size(), signature.data(), signature.size());
}

TEST(Pkcs11Mechanisms, SignaturesVerifySingleAndInParts) {
    CK_SESSION_HANDLE session = userSession();
    KeyPair key = testKey(session);
    CK_RSA_PKCS_PSS_PARAMS pss256{CKM_SHA256, CKG_MGF1_SHA256, 32};
    // The salt is shorter than the hash so that the encoding fits the key: 64 hash bytes, 20 salt
    // bytes and 2 more make 86 of the 128 available, while a 64-byte salt would need 130.
    CK_RSA_PKCS_PSS_PARAMS pss512{CKM_SHA512, CKG_MGF1_SHA1, 20};
    struct Case {
        const char* name;
        CK_MECHANISM mechanism;
        Bytes data;
        bool deterministic;
    };
    Bytes message(300, 0x5a);
    // PSS of a digest takes exactly one SHA-256 output, so these must be 32 bytes to agree with
    // the hash named in pss256.
    Bytes digest(32, 0x11);
    const Case cases[] = {
        {"SHA-256 PKCS #1 v1.5", {CKM_SHA256_RSA_PKCS, nullptr, 0}, message, true},
        {"SHA-1 PKCS #1 v1.5", {CKM_SHA1_RSA_PKCS, nullptr, 0}, message, true},
        {"SHA-384 PKCS #1 v1.5", {CKM_SHA384_RSA_PKCS, nullptr, 0}, message, true},
        {"PKCS #1 v1.5 of given bytes", {CKM_RSA_PKCS, nullptr, 0}, digest, true},
        {"raw", {CKM_RSA_X_509, nullptr, 0}, digest, true},
        {"SHA-256 PSS", {CKM_SHA256_RSA_PKCS_PSS, &pss256, sizeof pss256}, message, false},
        {"SHA-512 PSS, MGF1 with SHA-1", {CKM_SHA512_RSA_PKCS_PSS, &pss512, sizeof pss512}, message, false},
        {"PSS of a digest", {CKM_RSA_PKCS_PSS, &pss256, sizeof pss256}, digest, false},
    };
    for (const Case& item : cases) {
        Bytes whole = signWith(session, item.mechanism, key.privateKey, item.data, false);
        Bytes parts = signWith(session, item.mechanism, key.privateKey, item.data, true);
        // A fatal check, because the code below indexes byte 60 of this signature.
        ASSERT_EQ(128u, whole.size()) << item.name;
        EXPECT_EQ(CKR_OK, verifyWith(session, item.mechanism, key.publicKey, item.data, whole)) << item.name;
        EXPECT_EQ(CKR_OK, verifyWith(session, item.mechanism, key.publicKey, item.data, parts)) << item.name;
        // PKCS #1 v1.5 and raw RSA use no randomness when signing, so both routes must give
        // identical bytes. PSS draws a new salt each time, so there only verification can show
        // that the two routes agree.
        if (item.deterministic) {
            EXPECT_EQ(whole, parts) << item.name;
        }
        Bytes altered = whole;
        // Flipping one bit keeps the length at 128, so the refusal must come from the content and
        // not from a wrong signature length.
        altered[60] ^= 1;
        EXPECT_EQ(CKR_SIGNATURE_INVALID, verifyWith(session, item.mechanism, key.publicKey, item.data, altered))
            << item.name;
    }
    // Finalising closes the session. The next test in this process starts with C_InitToken, which
    // is refused while a session is open.
    EXPECT_EQ(CKR_OK, module().C_Finalize(nullptr));
}

Bytes encryptWith(CK_SESSION_HANDLE session, CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, Bytes data) {
    CK_FUNCTION_LIST& f = module();
    EXPECT_EQ(CKR_OK, f.C_EncryptInit(session, &mechanism, key));
    // RSA output is as long as the modulus, so 128 bytes hold exactly one block of the 1024-bit
    // test key.
    Bytes out(128);
    CK_ULONG length = out.size();
    EXPECT_EQ(CKR_OK, f.C_Encrypt(session, data.data(), data.size(), out.data(), &length));
    out.resize(length);
    return out;
}

CK_RV decryptWith(CK_SESSION_HANDLE session, CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, Bytes cipher,
                  Bytes& plain) {
    CK_FUNCTION_LIST& f = module();
    EXPECT_EQ(CKR_OK, f.C_DecryptInit(session, &mechanism, key));
    plain.assign(128, 0);
    CK_ULONG length = plain.size();
    CK_RV result = f.C_Decrypt(session, cipher.data(), cipher.size(), plain.data(), &length);
    // The reported length is used only after success. On failure the caller gets an empty vector,
    // not the 128 zero bytes the buffer was filled with.
    plain.resize(result == CKR_OK ? length : 0);
    return result;
}

// Each block is padded by hand and encrypted with raw RSA, so the PKCS #1 decryption sees exactly
// the chosen padding. An encryption with CKM_RSA_PKCS would add correct padding itself and could
// not produce the faulty cases.
TEST(Pkcs11Mechanisms, DecryptionRefusesEveryBadBlockAlike) {
    CK_SESSION_HANDLE session = userSession();
    KeyPair key = testKey(session);
    Bytes message = {'h', 'i', '!'};
    // 00 type, pad bytes up to the message's place, the separator (or a
    // pad byte in its stead), the message.
    auto block = [&](CK_BYTE type, bool separator) {
        Bytes made = {0x00, type};
        // With the 3-byte message this adds 122 pad bytes, and 2 + 122 + 1 + 3 gives the full 128.
        // The pad value must not be zero, or it would act as the separator.
        made.insert(made.end(), 128 - 3 - message.size(), 0x77);
        made.push_back(separator ? 0x00 : 0x77);
        made.insert(made.end(), message.begin(), message.end());
        return made;
    };
    struct Case {
        const char* name;
        Bytes plainBlock;
        CK_RV expected;
    };
    // Two header bytes, seven pad bytes and the separator make 10, and 118 filler bytes complete
    // the block. PKCS #1 asks for at least eight pad bytes, so the short padding is the only
    // fault.
    Bytes shortPad = {0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 0x00};
    shortPad.insert(shortPad.end(), 128 - shortPad.size(), 0x41);
    const Case cases[] = {
        {"a good type 02 block", block(0x02, true), CKR_OK},
        {"type 01", block(0x01, true), CKR_ENCRYPTED_DATA_INVALID},
        {"no separator", block(0x02, false), CKR_ENCRYPTED_DATA_INVALID},
        {"seven pad bytes", shortPad, CKR_ENCRYPTED_DATA_INVALID},
    };
    // Raw RSA treats the block as one number, which must be below the modulus. The leading 00 of
    // each block ensures that.
    CK_MECHANISM raw{CKM_RSA_X_509, nullptr, 0};
    CK_MECHANISM pkcs1{CKM_RSA_PKCS, nullptr, 0};
    for (const Case& item : cases) {
        ASSERT_EQ(128u, item.plainBlock.size()) << item.name;
        Bytes cipher = encryptWith(session, raw, key.publicKey, item.plainBlock);
        Bytes plain;
        EXPECT_EQ(item.expected, decryptWith(session, pkcs1, key.privateKey, cipher, plain)) << item.name;
        if (item.expected == CKR_OK) {
            EXPECT_EQ(message, plain) << item.name;
        }
    }
    EXPECT_EQ(CKR_OK, module().C_Finalize(nullptr));
}

TEST(Pkcs11Mechanisms, OaepCarriesItsLabel) {
    CK_SESSION_HANDLE session = userSession();
    KeyPair key = testKey(session);
    char label[] = "label";
    char otherLabel[] = "other";
    CK_RSA_PKCS_OAEP_PARAMS withLabel{CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, label, 5};
    // Both labels are 5 bytes long, without the terminating NUL, so the two parameter sets differ
    // only in the label's content.
    CK_RSA_PKCS_OAEP_PARAMS withOther{CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, otherLabel, 5};
    CK_MECHANISM oaep{CKM_RSA_PKCS_OAEP, &withLabel, sizeof withLabel};
    CK_MECHANISM oaepOther{CKM_RSA_PKCS_OAEP, &withOther, sizeof withOther};
    Bytes message = {1, 2, 3, 0, 4};
    Bytes cipher = encryptWith(session, oaep, key.publicKey, message);
    Bytes plain;
    EXPECT_EQ(CKR_OK, decryptWith(session, oaep, key.privateKey, cipher, plain));
    EXPECT_EQ(message, plain);
    // OAEP binds a hash of the label into the padding, so the right key with another label must
    // fail.
    EXPECT_EQ(CKR_ENCRYPTED_DATA_INVALID, decryptWith(session, oaepOther, key.privateKey, cipher, plain));

    // The buffer protocol holds the decrypted message for the second call.
    CK_FUNCTION_LIST& f = module();
    ASSERT_EQ(CKR_OK, f.C_DecryptInit(session, &oaep, key.privateKey));
    CK_BYTE tiny[2];
    CK_ULONG length = sizeof tiny;
    EXPECT_EQ(CKR_BUFFER_TOO_SMALL, f.C_Decrypt(session, cipher.data(), cipher.size(), tiny, &length));
    // Even when the buffer is too small the needed size is reported, here 5. The operation also
    // stays active: the next C_Decrypt runs without a new C_DecryptInit.
    EXPECT_EQ(message.size(), length);
    Bytes exact(length);
    EXPECT_EQ(CKR_OK, f.C_Decrypt(session, cipher.data(), cipher.size(), exact.data(), &length));
    EXPECT_EQ(message, exact);
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

}  // namespace
}  // namespace pkcs11_testing
