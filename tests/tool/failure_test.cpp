// What goes wrong is refused with one clear message and a non-zero exit,
// and the card stays as it was.
#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "tests/support/machine_registry.h"
#include "tests/tool/tool_card.h"

namespace tool_tests {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

class ToolFailures : public ToolCard {
protected:
    // A card with a PIN, a key, a data object, and files to work on.
    void SetUp() override {
        TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN", "GenerateKeyPair", "PutKeyPair", "ApplyPrivateKey");
        initialise();
        keyId = makeKey(1024);
        std::string publicPem = exportPem(keyId);
        writeFile(path("message"), "a message");
        ASSERT_TRUE(succeeded(tool({"write", "notes", path("message")}, kPin + "\n")));
        ASSERT_TRUE(succeeded(openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", publicPem, "-in",
                                       path("message"), "-out", path("cipher")})));
        // A block of type 03 under the key: the right size, but no PKCS #1
        // v1.5 block once decrypted.
        std::string block = std::string("\x00\x03", 2) + std::string(100, '\x55') + '\0' + std::string(25, 'm');
        writeFile(path("block"), block);
        ASSERT_TRUE(succeeded(openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", publicPem, "-pkeyopt",
                                       "rsa_padding_mode:none", "-in", path("block"), "-out", path("bad-block")})));
        writeFile(path("short-cipher"), readFile(path("cipher")).substr(1));
        writeFile(path("garbage.pem"), "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n");
        writeFile(path("text.so"), "not a library");
        ASSERT_TRUE(succeeded(openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                                       path("key.pem")})));
        std::string pem = readFile(path("key.pem"));
        writeFile(path("cut.pem"), pem.substr(0, pem.size() / 2) + "\n-----END PRIVATE KEY-----\n");
        ASSERT_TRUE(succeeded(openssl({"rsa", "-in", path("key.pem"), "-traditional", "-outform", "DER", "-out",
                                       path("key.der")})));
        std::string der = readFile(path("key.der"));
        der[60] = static_cast<char>(der[60] ^ 0x01);  // inside the modulus: still DER, no longer a key
        writeFile(path("damaged.der"), der);
        writeFile(path("encrypted.pem"), "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n");
    }

    std::string keyId;
};

TEST_F(ToolFailures, EachIsOneClearMessageAndLeavesTheCardAsItWas) {
    struct Case {
        std::vector<std::string> arguments;  // "KEY" stands for the key's id, "@name" for a file
        std::string input;
        std::string words;
    };
    const std::string wrongPin = "not-the-pin\n";
    const std::string pin = kPin + "\n";
    const Case cases[] = {
        // wrong PIN or PUK
        {{"keygen", "--bits", "1024"}, wrongPin, "PIN rejected"},
        {{"import", "@key.pem"}, wrongPin, "PIN rejected"},
        {{"sign", "KEY", "-i", "@message", "-o", "@out"}, wrongPin, "PIN rejected"},
        {{"decrypt", "KEY", "-i", "@cipher", "-o", "@out"}, wrongPin, "PIN rejected"},
        {{"write", "notes", "@key.pem"}, wrongPin, "PIN rejected"},
        {{"read", "notes"}, wrongPin, "PIN rejected"},
        {{"delete", "notes"}, wrongPin, "PIN rejected"},
        {{"delete", "KEY"}, wrongPin, "PIN rejected"},
        {{"change-pin"}, wrongPin + "new-pin\n", "PIN rejected"},
        {{"reset-pin"}, "not-the-puk\nnew-pin\n", "PUK rejected"},
        {{"change-puk"}, "not-the-puk\nnew-puk\n", "PUK rejected"},
        {{"init"}, "new-pin\nnew-puk\n", "the card already has a PIN"},
        // unknown ids, and ids that name something else
        {{"sign", "1-2", "-i", "@message", "-o", "@out"}, pin, "no such key: 1-2"},
        {{"decrypt", "1-2", "-i", "@cipher", "-o", "@out"}, pin, "no such key: 1-2"},
        {{"export-pubkey", "1-2"}, "", "no such key: 1-2"},
        {{"sign", "notes", "-i", "@message", "-o", "@out"}, pin, "no such key: notes"},
        {{"read", "1-2"}, pin, "no such object: 1-2"},
        {{"delete", "1-2"}, pin, "no such object: 1-2"},
        {{"read", "pKEY"}, pin, "does not leave the card"},
        {{"delete", "pKEY"}, pin, "delete the key"},
        {{"write", "KEY", "@message"}, pin, "is a key pair, not a data object"},
        {{"write", "__pin__", "@message"}, pin, "the card's own entries"},
        {{"read", "x#notes"}, pin, "holds no '#'"},
        // damaged or missing input
        {{"import", "@garbage.pem"}, pin, "not an RSA private key"},
        {{"import", "@cut.pem"}, pin, "not an RSA private key"},
        {{"import", "@damaged.der"}, pin, "the key is damaged"},
        {{"import", "@encrypted.pem"}, pin, "the key is encrypted"},
        {{"import", "@missing.pem"}, pin, "cannot read"},
        {{"decrypt", "KEY", "-i", "@short-cipher", "-o", "@out"}, pin, "not a ciphertext for the 1024-bit key"},
        {{"decrypt", "KEY", "-i", "@bad-block", "-o", "@out"}, pin, "bad padding"},
        {{"sign", "KEY", "-i", "@missing", "-o", "@out"}, pin, "cannot read"},
        {{"write", "notes", "@missing"}, pin, "cannot read"},
        // the driver named, though it cannot be used
        {{"--driver", "@text.so", "keygen"}, pin, "cannot load the driver"},
        // no PIN at all
        {{"verify-pin"}, "", "standard input ended before the PIN"},
    };
    const std::string before = token();
    for (const Case& failure : cases) {
        std::vector<std::string> arguments;
        std::string shown;
        for (const std::string& argument : failure.arguments) {
            std::string actual = argument;
            if (actual.rfind("@", 0) == 0) actual = path(actual.substr(1));
            if (actual == "KEY") actual = keyId;
            if (actual == "pKEY") actual = "p" + keyId;
            arguments.push_back(actual);
            shown += argument + " ";
        }
        SCOPED_TRACE(shown);
        EXPECT_TRUE(failedWith(tool(arguments, failure.input), failure.words));
        EXPECT_EQ(before, token()) << "the card changed";
        EXPECT_FALSE(testing_support::fileExists(path("out"))) << "no output file is left";
    }
}

using ToolDriverFailures = ToolCard;

TEST_F(ToolDriverFailures, ADriverThatCannotServeIsNamedAndNoCardIsMade) {
    writeFile(path("text.so"), "not a library");
    struct Case {
        std::string driver;
        const char* subcommand;
        const char* words;
    };
    const Case cases[] = {
        {path("missing.so"), "info", "cannot load the driver"},
        {path("text.so"), "list", "cannot load the driver"},
        {FERRANDEL_EMPTY_DRIVER_PATH, "info", "the driver does not offer GetSlotList"},
        {FERRANDEL_EMPTY_DRIVER_PATH, "init", "the driver does not offer Connect"},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.driver + " " + failure.subcommand);
        EXPECT_TRUE(failedWith(tool({"--driver", failure.driver, failure.subcommand}, kPin + "\n" + kPuk + "\n"),
                               failure.words));
        EXPECT_FALSE(testing_support::fileExists(tokenPath()));
    }
}

}  // namespace
}  // namespace tool_tests

namespace tool_tests {
namespace {

using ToolBusyCard = ToolCard;

// Another program holds the card's lock (here the test, through a lock of
// its own on the lock file): the tool's reads go on, and a change says in
// words that the card is busy once the driver's wait is over.
TEST_F(ToolBusyCard, AChangeSaysTheCardIsBusyAndReadsGoOn) {
    initialise();
    writeFile(folder_.file("object"), "payload");
    ASSERT_TRUE(succeeded(tool({"write", "kept", folder_.file("object")}, kPin + "\n")));
    testing_support::writeFile(path("registry.ini"),
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\nlockwait=1\n");
    testing_support::applyRegistryFile(path("registry.ini"));
    const std::string before = token();
    platform::FileLock lock;
    ASSERT_EQ(platform::FileResult::Ok, lock.acquire((tokenPath() + ".lock").c_str()));

    ProcessRun listed = tool({"list"});
    EXPECT_TRUE(succeeded(listed));
    EXPECT_NE(std::string::npos, listed.out.find("kept"));
    EXPECT_TRUE(succeeded(tool({"verify-pin"}, kPin + "\n")));
    EXPECT_TRUE(failedWith(tool({"write", "new", folder_.file("object")}, kPin + "\n"),
                           "the save of the token file failed: the card is busy: another program holds it"));
    EXPECT_TRUE(failedWith(tool({"change-pin"}, kPin + "\nnew-pin-1\n"),
                           "setting the PIN failed: the card is busy"));
    EXPECT_EQ(before, token());
}

}  // namespace
}  // namespace tool_tests
