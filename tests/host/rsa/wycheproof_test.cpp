// A peer's test suite: the Wycheproof RSA PKCS #1 v1.5 vectors, read where
// they lie at test time (WYCHEPROOF_DIR, or shared/testdata/wycheproof beside
// the project), never copied into it. Each key is imported as n, d and e only.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "tests/support/card_rsa.h"

namespace {

using namespace testing_support;
using nlohmann::json;

// Reads one JSON vector file per test parameter and holds the driver's private-key operation to
// it. The fixture parses the file and connects a card under a reader named after it; the tests
// import each group's key and apply it to the group's vectors, with 0 to sign and 1 to decrypt.
// Signing must give the listed signature, while decryption is held to the vectors plus a table of
// invalid ones that must be accepted. Both tests compare their count with numberOfTests, so a file
// read only in part fails.
std::filesystem::path vectorFolder() {
    if (const char* folder = std::getenv("WYCHEPROOF_DIR"); folder != nullptr && folder[0] != '\0') {
        return folder;
    }
    return std::filesystem::path(FERRANDEL_SOURCE_DIR) / ".." / "shared" / "testdata" / "wycheproof";
}

// The vectors' hex is compared as text, so the case has to agree. The cast to unsigned char is
// needed because std::tolower is undefined for negative char values.
std::string toLowerHex(const Bytes& bytes) {
    std::string hex = toHex(bytes);
    for (char& digit : hex) digit = static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
    return hex;
}

class WycheproofFile : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::filesystem::path path = vectorFolder() / GetParam();
        std::ifstream in(path);
        if (!in) {
            // A skip raised in SetUp also keeps the test body from running, so no test meets an
            // empty vectors_ or a null card_.
            GTEST_SKIP() << "no Wycheproof vectors at " << path << " (set WYCHEPROOF_DIR to their folder)";
        }
        vectors_ = json::parse(in);
        std::string reader = GetParam();
        // Cuts at the first dot: rsa_pkcs1_2048_test.json gives the reader rsa_pkcs1_2048_test, so
        // each file works on its own token.
        reader = reader.substr(0, reader.find('.'));
        card_ = DriverHost::instance().connectFresh(reader);
    }

    // The group's key, imported as the host would: n, d, e, nothing else.
    std::string importGroupKey(const json& group, std::size_t& modulusLength) {
        const json& key = group.at("privateKey");
        Bytes modulus = fromHex(key.at("modulus").get<std::string>());
        // Handed back as k for signatureBlock, and counted on the minimal form so that leading
        // zeros in the vector's hex do not lengthen the block.
        modulusLength = minimal(modulus).size();
        return importKey(card_, modulus, fromHex(key.at("privateExponent").get<std::string>()),
                         fromHex(key.at("publicExponent").get<std::string>()));
    }

    json vectors_;
    CardHandle card_ = nullptr;
};

using WycheproofSignatures = WycheproofFile;

TEST_P(WycheproofSignatures, EverySignatureIsReproducedExactly) {
    int checked = 0;
    for (const json& group : vectors_.at("testGroups")) {
        std::size_t k = 0;
        std::string id = importGroupKey(group, k);
        std::string hash = group.at("sha").get<std::string>();
        for (const json& test : group.at("tests")) {
            int tcId = test.at("tcId").get<int>();
            Bytes message = fromHex(test.at("msg").get<std::string>());
            // The padding is built here and passed whole at the modulus length k, so the test
            // covers the key operation on a finished block.
            Bytes block = signatureBlock(digestInfoOf(hash, digestOf(hash, message)), k);
            Applied signature = applyKey(card_, id, 0, block);
            EXPECT_EQ(VSC_OK, signature.status) << "tcId " << tcId;
            Bytes expected = fromHex(test.at("sig").get<std::string>());
            // The driver's output carries no leading zeros, so they are taken off the expected
            // signature as well: one starting 00 5A is compared from 5A on.
            EXPECT_EQ(toHex(minimal(expected)), toHex(signature.output)) << "tcId " << tcId;
            ++checked;
        }
    }
    EXPECT_EQ(vectors_.at("numberOfTests").get<int>(), checked);
}

INSTANTIATE_TEST_SUITE_P(Vectors, WycheproofSignatures,
                         ::testing::Values("rsa_pkcs1_1024_sig_gen_test.json", "rsa_pkcs1_2048_sig_gen_test.json",
                                           "rsa_pkcs1_3072_sig_gen_test.json", "rsa_pkcs1_4096_sig_gen_test.json"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // The prefix rsa_pkcs1_ is 10 characters long, so the next four are
                             // the key size, such as 1024. GoogleTest needs test names that are
                             // unique and free of dots, which rules out the file name itself.
                             return name.substr(10, 4);
                         });

// The invalid decryption vectors that the lax block layout accepts, and why.
// "the message": the output is the vector's message; otherwise it is the
// bytes after the first 00, which are not.
struct AcceptedInvalid {
    const char* keySize;  // "" for every file
    int tcId;
    // Checked in both directions: with false, an output equal to the message fails too.
    bool givesTheMessage;
    const char* reason;
};

const AcceptedInvalid kAcceptedInvalid[] = {
    {"", 9, false, "padding all 00: the separator is at position 2, the message is the zero pad and what follows"},
    {"", 12, false, "a 00 in the padding is taken as the separator"},
    {"", 13, false, "a 00 in the padding is taken as the separator"},
    {"", 14, false, "a 00 in the padding is taken as the separator"},
    {"", 15, true, "block 00 00 00 02 ...: the result drops its leading zeros and the block is rebuilt as 00 02 ..."},
    {"", 16, true, "no padding at all: the separator at position 2 is allowed"},
    {"", 18, true, "block type 01 is accepted"},
    {"", 20, true, "01 02 ...: the full-length result rebuilds as 00 01 02 ..., type 01 with 02 as a pad byte"},
    {"", 22, true, "block type 01 with FF padding is accepted"},
    {"", 33, true, "prepended zero bytes do not change the ciphertext's value"},
    {"3072", 58, true, "seven pad bytes: no minimum number of pad bytes is required"},
    {"4096", 59, true, "seven pad bytes: no minimum number of pad bytes is required"},
};

// Matches on both the number and the file, since one tcId can stand for different vectors: 58 is
// found for the 3072 file, but gives nullptr for the 2048 file. The pointer refers to the constant
// table, so it stays valid.
const AcceptedInvalid* acceptedInvalid(const std::string& file, int tcId) {
    for (const AcceptedInvalid& entry : kAcceptedInvalid) {
        if (entry.tcId == tcId && file.find(entry.keySize) != std::string::npos) return &entry;
    }
    return nullptr;
}

using WycheproofDecryption = WycheproofFile;

TEST_P(WycheproofDecryption, ValidCiphertextsDecryptAndTheLaxLayoutAcceptsOnlyTheListed) {
    int checked = 0;
    int acceptedCount = 0;
    for (const json& group : vectors_.at("testGroups")) {
        std::size_t k = 0;
        std::string id = importGroupKey(group, k);
        for (const json& test : group.at("tests")) {
            int tcId = test.at("tcId").get<int>();
            std::string message = test.at("msg").get<std::string>();
            Applied decrypted = applyKey(card_, id, 1, fromHex(test.at("ct").get<std::string>()));
            ++checked;
            if (test.at("result").get<std::string>() == "valid") {
                EXPECT_EQ(VSC_OK, decrypted.status) << "tcId " << tcId;
                EXPECT_EQ(message, toLowerHex(decrypted.output)) << "tcId " << tcId;
            } else if (const AcceptedInvalid* accepted = acceptedInvalid(GetParam(), tcId)) {
                ++acceptedCount;
                EXPECT_EQ(VSC_OK, decrypted.status) << "tcId " << tcId << ": " << accepted->reason;
                EXPECT_EQ(accepted->givesTheMessage, message == toLowerHex(decrypted.output)) << "tcId " << tcId;
            } else {
                // An invalid vector outside the table has to be refused with one of two statuses
                // and no output bytes, so that nothing of a badly padded block reaches the caller.
                EXPECT_TRUE(decrypted.status == VSC_E_BAD_PADDING || decrypted.status == VSC_E_FAILED)
                    << "tcId " << tcId << " (" << test.at("comment").get<std::string>() << ") gave "
                    << decrypted.status;
                EXPECT_TRUE(decrypted.output.empty()) << "tcId " << tcId;
            }
        }
    }
    EXPECT_EQ(vectors_.at("numberOfTests").get<int>(), checked);
    int listed = 0;
    for (const AcceptedInvalid& entry : kAcceptedInvalid) {
        // Repeats the file match of acceptedInvalid, so the 3072 file counts entry 58 and not 59.
        // acceptedCount goes by label and list, whatever status the driver gave, so a difference
        // means that the table no longer fits the file.
        listed += std::string(GetParam()).find(entry.keySize) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(listed, acceptedCount) << "a listed vector is no longer invalid, or missing";
}

INSTANTIATE_TEST_SUITE_P(Vectors, WycheproofDecryption,
                         ::testing::Values("rsa_pkcs1_2048_test.json", "rsa_pkcs1_3072_test.json",
                                           "rsa_pkcs1_4096_test.json"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(10, 4);
                         });

}  // namespace
