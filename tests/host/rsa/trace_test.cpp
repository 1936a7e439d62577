// The trace of the RSA operations, seen in a fresh process with the trace on:
// the lines the operations write, and no byte of any private exponent.
#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/probe_runner.h"
#include "tests/support/rsa_referee.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace testing_support;

class TracedCard {
public:
    explicit TracedCard(bool traceOn) {
        std::string registry = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\n";
        if (traceOn) registry += "loglevel=1\nlogfile=" + logPath() + "\n";
        writeFile(folder_.file("registry.ini"), registry);
        environment_ = {folder_.file("data"), folder_.file("registry.ini"), folder_.path()};
    }

    // Runs the commands after a connect; returns what each printed after its "name=".
    std::vector<std::string> run(const std::vector<std::string>& commands) {
        std::vector<std::string> words = {"connect", "Virtual Smart Card Reader"};
        words.insert(words.end(), commands.begin(), commands.end());
        ProbeRun probe = runProbe(environment_, words);
        EXPECT_EQ(0, probe.exitCode) << probe.output;
        std::vector<std::string> results;
        std::istringstream lines(probe.output);
        for (std::string line; std::getline(lines, line);) results.push_back(line.substr(line.find('=') + 1));
        EXPECT_FALSE(results.empty() || results.front() != "0") << probe.output;
        if (!results.empty()) results.erase(results.begin());  // the connect
        return results;
    }

    std::string logPath() const { return folder_.file("trace.log"); }
    std::string defaultLogPath() const { return folder_.file("ferrandel.log"); }

    // The texts of the lines with this source, in order.
    std::vector<std::string> linesOf(const std::string& source) const {
        std::vector<std::string> texts;
        std::istringstream lines(readFile(logPath()));
        std::string marker = " 0 " + source + ": ";
        for (std::string line; std::getline(lines, line);) {
            std::size_t at = line.find(marker);
            if (at != std::string::npos) texts.push_back(line.substr(at + marker.size()));
        }
        return texts;
    }

private:
    TempFolder folder_;
    ProbeEnvironment environment_;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Every run of eight bytes of the secret, as hex of either case.
void expectNoPartOf(const Bytes& secret, const std::string& log, const char* what) {
    std::string hex = toHex(secret);
    ASSERT_GE(hex.size(), 16u);
    for (std::size_t at = 0; at + 16 <= hex.size(); at += 2) {
        std::string window = hex.substr(at, 16);
        EXPECT_EQ(std::string::npos, log.find(window)) << what << " at byte " << at / 2;
        EXPECT_EQ(std::string::npos, log.find(lower(window))) << what << " at byte " << at / 2;
    }
}

std::vector<std::string> applyLines(const std::string& id, std::size_t inputLength, std::size_t resultLength) {
    return {"--> ApplyPrivateKey, " + id, "ReadObject OK", "rsaPublicKey OK", "szOID p" + id, "ReadObject OK",
            "priExp", "priExpSink OK", "inStream : " + std::to_string(inputLength), "input ok ",
            "rsaPrivateKey.Initialize OK", "AutoSeededRandomPool OK", "CalculateInverse OK",
            "nLen: " + std::to_string(resultLength)};
}

TEST(RsaTrace, WritesItsLinesAndNoByteOfAnyPrivateExponent) {
    TracedCard card(true);
    ReferenceKey key = ReferenceKey::generate(1024);
    std::string id = card.run({"putkey", toHex(key.modulus), toHex(key.privateExponent),
                               toHex(key.publicExponent)})[0];
    ASSERT_EQ("0 ", id.substr(0, 2));
    id = id.substr(2);

    Bytes message = fromHex("0123456789");
    Bytes cipher = encryptPkcs1(key.key.get(), message);
    Bytes notABlock = modularPower(Bytes(key.modulusLength() - 1, 0x33), key.publicExponent, key.modulus);
    std::vector<std::string> results = card.run({"apply", "slot#" + id, "0", "0102", "apply", id, "1",
                                                 toHex(cipher), "apply", id, "1", toHex(notABlock),
                                                 "generate", "512"});
    ASSERT_EQ(4u, results.size());
    EXPECT_EQ("0 " + toHex(modularPower({0x01, 0x02}, key.privateExponent, key.modulus)), results[0]);
    EXPECT_EQ("0 0123456789", results[1]);
    EXPECT_EQ(std::to_string(0x77770010) + " ", results[2]);
    ASSERT_EQ("0 ", results[3].substr(0, 2));
    std::string generatedId = results[3].substr(2);
    std::string generatedExponent = card.run({"read", "p" + generatedId})[0];
    Bytes generatedD;
    ASSERT_TRUE(parseDerInteger(fromHex(generatedExponent.substr(2)), generatedD));

    std::vector<std::string> expected;
    auto add = [&](const std::vector<std::string>& lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
    std::size_t resultLength = minimal(modularPower({0x01, 0x02}, key.privateExponent, key.modulus)).size();
    add(applyLines(id, 2, resultLength));
    expected.front() = "--> ApplyPrivateKey, slot#" + id;
    add({"No Pad"});
    add(applyLines(id, cipher.size(), key.modulusLength() - 1));
    add({"Pad", "lenBufResponse: 5"});
    add(applyLines(id, notABlock.size(), key.modulusLength() - 1));
    add({"Pad"});
    EXPECT_EQ(expected, card.linesOf("ApplyPrivateKey"));

    std::vector<std::string> generation = card.linesOf("GenerateKeyPair");
    ASSERT_EQ(4u, generation.size());
    EXPECT_TRUE(std::regex_match(generation[0], std::regex(R"(--> GenerateKeyPair 0x[0-9a-f]+, 512)")))
        << generation[0];
    EXPECT_EQ((std::vector<std::string>{"Pri Key OK", "Pub Key OK", "Int_AddObject OK"}),
              std::vector<std::string>(generation.begin() + 1, generation.end()));

    std::string log = readFile(card.logPath());
    expectNoPartOf(key.privateExponent, log, "the imported d");
    expectNoPartOf(generatedD, log, "the generated d");
    expectNoPartOf(key.prime1, log, "a prime");
}

TEST(RsaTrace, TraceOffWritesNothing) {
    TracedCard card(false);
    ReferenceKey key = ReferenceKey::generate(1024);
    std::string id = card.run({"putkey", toHex(key.modulus), toHex(key.privateExponent),
                               toHex(key.publicExponent)})[0].substr(2);
    std::vector<std::string> results = card.run({"apply", id, "0", "0102", "apply", id, "1", "01"});
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ("0 " + toHex(modularPower({0x01, 0x02}, key.privateExponent, key.modulus)), results[0]);
    EXPECT_EQ(std::to_string(0x77770010) + " ", results[1]);
    EXPECT_FALSE(fileExists(card.logPath()));
    EXPECT_FALSE(fileExists(card.defaultLogPath()));
}

}  // namespace
