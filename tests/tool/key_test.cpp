// ToolKeys made on the card and keys imported from openssl's files, used for
// signatures that openssl verifies and for decrypting what it encrypted.
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "tests/tool/tool_card.h"

namespace tool_tests {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

// The checks run both ways between the tool and openssl: the tool signs and openssl verifies,
// openssl encrypts and the tool decrypts. Both helpers take the key's id on the card and a PEM
// file of its public half, and reuse fixed file names, so each call overwrites the files of the
// one before.
class ToolKeys : public ToolCard {
protected:
    // Signs with the tool and has openssl verify it.
    void expectSignatureVerifies(const std::string& keyId, const std::string& publicPem, const std::string& digest,
                                 std::size_t modulusBytes) {
        SCOPED_TRACE(digest);
        // The text differs for each digest, so a signature left from an earlier round cannot
        // verify.
        writeFile(path("message"), "a message to sign with " + digest);
        ASSERT_TRUE(succeeded(tool({"sign", keyId, "-i", path("message"), "-o", path("signature"), "--hash", digest},
                                   kPin + "\n")));
        // An RSA signature is as long as the modulus, leading zeros included: 128 bytes for 1024
        // bits, 256 for 2048.
        EXPECT_EQ(modulusBytes, readFile(path("signature")).size());
        ProcessRun verified = openssl({"dgst", "-" + digest, "-verify", publicPem, "-signature", path("signature"),
                                       path("message")});
        EXPECT_TRUE(succeeded(verified));
        EXPECT_EQ("Verified OK\n", verified.out);
    }

    // openssl encrypts, the tool decrypts.
    void expectDecrypts(const std::string& keyId, const std::string& publicPem, const std::string& message) {
        // The trace gives the length and not the text, since a message may hold unprintable bytes.
        SCOPED_TRACE("a message of " + std::to_string(message.size()) + " bytes");
        writeFile(path("plain"), message);
        // With no padding option pkeyutl uses PKCS #1 v1.5, so that is the padding the tool has to
        // remove.
        ASSERT_TRUE(succeeded(openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", publicPem, "-in", path("plain"),
                                       "-out", path("cipher")})));
        ASSERT_TRUE(succeeded(tool({"decrypt", keyId, "-i", path("cipher"), "-o", path("decrypted")}, kPin + "\n")));
        EXPECT_EQ(message, readFile(path("decrypted")));
#if !defined(_WIN32)
        // Only the permission bits are compared; the mask 0777 drops the file type that st_mode
        // also carries.
        struct stat info {};
        ASSERT_EQ(0, stat(path("decrypted").c_str(), &info));
        EXPECT_EQ(0600u, info.st_mode & 0777) << "a decrypted message is its owner's alone";
#endif
    }
};

// A message whose PKCS #1 v1.5 signature under the key begins with a 00
// byte, found with openssl itself: the driver gives such a result a byte
// short, and the tool must widen it.
std::string messageWithLeadingZeroSignature(const std::string& keyPem) {
    // The BIO reads the string's memory in place and does not copy it, so keyPem has to outlive
    // it, as it does here.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())),
                                                 BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) return "";
    // The first byte is 00 for somewhere between one signature in 256 and one in 128, depending on
    // the modulus, so 20000 attempts practically always find one.
    for (int attempt = 0; attempt < 20000; ++attempt) {
        std::string message = "message " + std::to_string(attempt);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // Room for a signature of up to 8192 bits; the 2048-bit key used here needs 256 bytes.
        unsigned char signature[1024];
        // Set anew in each round, because EVP_DigestSign reads it as the room available and
        // overwrites it with the length written.
        size_t length = sizeof signature;
        if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
            EVP_DigestSign(context.get(), signature, &length,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
            // A failure in openssl gives the same empty result as a search without a find; the
            // caller asserts that the message is not empty.
            return "";
        }
        if (signature[0] == 0x00) return message;
    }
    return "";
}

TEST_F(ToolKeys, AGeneratedKeySignsAndDecryptsAsOpensslExpects) {
    TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN", "GenerateKeyPair", "ApplyPrivateKey");
    initialise();
    std::string keyId = makeKey(1024);
    // An id is two decimal numbers joined by a hyphen, each perhaps negative: 12-34 and -5--7 both
    // match.
    EXPECT_TRUE(std::regex_match(keyId, std::regex("-?[0-9]+--?[0-9]+"))) << keyId;

    std::string publicPem = exportPem(keyId);
    ProcessRun described = openssl({"pkey", "-pubin", "-in", publicPem, "-noout", "-text"});
    ASSERT_TRUE(succeeded(described));
    EXPECT_NE(std::string::npos, described.out.find("Public-Key: (1024 bit)")) << described.out;
    // The blank after 17 keeps a longer number such as 170 from matching.
    EXPECT_NE(std::string::npos, described.out.find("Exponent: 17 ")) << described.out;

    ASSERT_TRUE(succeeded(tool({"export-pubkey", keyId, "--der", "-o", path("public.der")})));
    ProcessRun fromDer = openssl({"pkey", "-pubin", "-inform", "DER", "-in", path("public.der")});
    ASSERT_TRUE(succeeded(fromDer));
    // openssl turns the DER file back into PEM, so equal text shows that both exports hold the
    // same key and that the tool wraps its PEM as openssl does.
    EXPECT_EQ(readFile(publicPem), fromDer.out);
    ProcessRun toStandardOutput = tool({"export-pubkey", keyId});
    // Without -o the same PEM goes to standard output.
    EXPECT_EQ(readFile(publicPem), toStandardOutput.out);

    for (const char* digest : {"sha256", "sha384", "sha512"}) {
        expectSignatureVerifies(keyId, publicPem, digest, 128);
    }
    // PKCS #1 v1.5 encryption adds at least 11 bytes: 00 02, eight nonzero padding bytes and a
    // closing 00. A 128-byte modulus therefore leaves 117 for the message.
    const std::size_t longestMessage = 128 - 11;
    // One byte takes the most padding of the two and 117 bytes the least; A5 has its high bit set,
    // so the long message is not plain ASCII.
    for (const std::string& message : {std::string("x"), std::string(longestMessage, '\xA5')}) {
        expectDecrypts(keyId, publicPem, message);
    }
}

TEST_F(ToolKeys, KeysInEveryFormOpensslWritesAreImportedAndUsed) {
    TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN", "PutKeyPair", "ApplyPrivateKey");
    initialise();
    const std::string pkcs8Pem = path("key.pem");
    ASSERT_TRUE(succeeded(openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                                   pkcs8Pem})));
    // openssl's own view of the public half is the reference for every import below.
    ProcessRun publicKey = openssl({"pkey", "-in", pkcs8Pem, "-pubout"});
    ASSERT_TRUE(succeeded(publicKey));

    // The name serves as the output file, the import's input and the trace, so it must agree with
    // the path written in the conversion.
    struct Form {
        const char* name;
        std::vector<std::string> conversion;  // openssl arguments that write path(name)
    };
    const Form forms[] = {
        {"pkcs8.der", {"pkey", "-in", pkcs8Pem, "-outform", "DER", "-out", path("pkcs8.der")}},
        {"pkcs1.pem", {"rsa", "-in", pkcs8Pem, "-traditional", "-out", path("pkcs1.pem")}},
        {"pkcs1.der", {"rsa", "-in", pkcs8Pem, "-traditional", "-outform", "DER", "-out", path("pkcs1.der")}},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        ASSERT_TRUE(succeeded(openssl(form.conversion)));
        std::string keyId = importKey(path(form.name));
        // The public key exported from the card must equal openssl's text exactly, whichever form
        // the private key came in.
        EXPECT_EQ(publicKey.out, tool({"export-pubkey", keyId}).out);
    }

    // The PEM PKCS #8 key as openssl genpkey wrote it, imported and used.
    std::string keyId = importKey(pkcs8Pem);
    std::string publicPem = exportPem(keyId);
    EXPECT_EQ(publicKey.out, readFile(publicPem));
    expectSignatureVerifies(keyId, publicPem, "sha256", 256);
    expectDecrypts(keyId, publicPem, "a secret for the imported key");

    // PKCS #1 v1.5 signatures are deterministic: byte for byte openssl's,
    // also when the signature's first byte is 00.
    std::string message = messageWithLeadingZeroSignature(readFile(pkcs8Pem));
    ASSERT_FALSE(message.empty());
    // The file holds the message without a newline; one more byte would change the signature and
    // lose the leading 00.
    writeFile(path("message"), message);
    ASSERT_TRUE(succeeded(openssl({"dgst", "-sha256", "-sign", pkcs8Pem, "-out", path("expected"), path("message")})));
    // No --hash is given here, so the match with openssl's -sha256 also pins the tool's default
    // digest.
    ASSERT_TRUE(succeeded(tool({"sign", keyId, "-i", path("message"), "-o", path("signature")}, kPin + "\n")));
    EXPECT_EQ(readFile(path("expected")), readFile(path("signature")));
}

TEST_F(ToolKeys, AKeyThatCannotBeSavedIsReportedAndLeavesTheCardAsItWas) {
    TOOL_TEST_NEEDS_FILE_SIZE_LIMIT();
    TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN", "GenerateKeyPair", "PutKeyPair");
    initialise();
    ASSERT_TRUE(succeeded(openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                                   path("key.pem")})));
    const std::string before = token();
    // The token file may not grow, so no key fits on the card.
    const long limit = static_cast<long>(before.size());
    EXPECT_TRUE(failedWith(tool({"keygen", "--bits", "1024"}, kPin + "\n", limit), "the key could not be stored"));
    // The import that follows relies on this too: its limit is the size measured before keygen.
    EXPECT_EQ(before, token());
    EXPECT_TRUE(failedWith(tool({"import", path("key.pem")}, kPin + "\n", limit), "the key could not be stored"));
    EXPECT_EQ(before, token());
}

}  // namespace
}  // namespace tool_tests
