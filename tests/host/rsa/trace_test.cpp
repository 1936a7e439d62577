// The trace of the RSA operations, seen in a fresh process with the trace on:
// the lines the operations write, and no byte of any private exponent.
#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/probe_card.h"
#include "tests/support/rsa_referee.h"

namespace {

using namespace testing_support;

// A probe card whose commands run after a connect.
class TracedCard {
public:
    explicit TracedCard(bool traceOn) : card_(traceOn ? ProbeCard::Trace::On : ProbeCard::Trace::Off) {}

    // What each command printed after its "name=".
    std::vector<std::string> run(const std::vector<std::string>& commands) {
        // Each run connects anew, so the commands have a card to work on. What one run stores is
        // there for the next, which lets a test import a key in one and use it in another.
        std::vector<std::string> words = {"connect", "Virtual Smart Card Reader"};
        words.insert(words.end(), commands.begin(), commands.end());
        ProbeRun probe = card_.run(words);
        EXPECT_EQ(0, probe.exitCode) << probe.output;
        std::vector<std::string> results;
        // A line without an equals sign is kept whole: find then gives npos, and adding 1 wraps it
        // to 0.
        for (const std::string& line : linesOf(probe.output)) results.push_back(line.substr(line.find('=') + 1));
        EXPECT_FALSE(results.empty() || results.front() != "0") << probe.output;
        // With the connect's result gone, index 0 belongs to the caller's first command. The
        // emptiness check matters because a failed EXPECT does not stop the function.
        if (!results.empty()) results.erase(results.begin());  // the connect
        return results;
    }

    std::string logPath() const { return card_.logPath(); }
    std::string defaultLogPath() const { return card_.file("ferrandel.log"); }

    // The texts of the trace lines with this source, in order.
    std::vector<std::string> traceTextsOf(const std::string& source) const {
        std::vector<std::string> texts;
        std::string prefix = source + ": ";
        for (const std::string& line : card_.traceLines()) {
            // Matches at the start of the line only, so a source name that turns up inside another
            // line's text does not count.
            if (line.rfind(prefix, 0) == 0) texts.push_back(line.substr(prefix.size()));
        }
        return texts;
    }

private:
    ProbeCard card_;
};

std::string lower(std::string text) {
    // Taking the character as unsigned char matters: tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Every run of eight bytes of the secret, as hex of either case.
void expectNoPartOf(const Bytes& secret, const std::string& log, const char* what) {
    std::string hex = toHex(secret);
    // A secret shorter than eight bytes would yield no window at all, and the search would pass
    // without looking for anything.
    ASSERT_GE(hex.size(), 16u);
    // Moves on by two digits, one byte, at a time, so the windows overlap: a 128-byte exponent
    // gives 121 of them. A leak of fewer than eight bytes in a row would not be found.
    for (std::size_t at = 0; at + 16 <= hex.size(); at += 2) {
        std::string window = hex.substr(at, 16);
        EXPECT_EQ(std::string::npos, log.find(window)) << what << " at byte " << at / 2;
        EXPECT_EQ(std::string::npos, log.find(lower(window))) << what << " at byte " << at / 2;
    }
}

// The lines expected of an operation up to its bare result; the caller adds those about padding.
// They are compared exactly, down to the trailing space in one of them.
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
    // A command's result is its status, a space and its output, so the id starts at the third
    // character.
    ASSERT_EQ("0 ", id.substr(0, 2));
    id = id.substr(2);

    Bytes message = fromHex("0123456789");
    Bytes cipher = encryptPkcs1(key.key.get(), message);
    // An input whose result is k - 1 bytes of 33. Brought to block length it starts 00 33, which
    // is neither type 01 nor 02, so stripping must fail.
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
    // Needs a run of its own, because the generated id is known only after the run before has
    // ended.
    std::string generatedExponent = card.run({"read", "p" + generatedId})[0];
    Bytes generatedD;
    ASSERT_TRUE(parseDerInteger(fromHex(generatedExponent.substr(2)), generatedD));

    std::vector<std::string> expected;
    auto add = [&](const std::vector<std::string>& lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
    // Computed, not assumed to be k, because a result may happen to have leading zero bytes that
    // are dropped.
    std::size_t resultLength = minimal(modularPower({0x01, 0x02}, key.privateExponent, key.modulus)).size();
    add(applyLines(id, 2, resultLength));
    // The opening line shows the id as the caller gave it, with the part before the hash; the line
    // naming the private exponent has only the part after it.
    expected.front() = "--> ApplyPrivateKey, slot#" + id;
    add({"No Pad"});
    // Both blocks start with a single 00, which the bare result loses, so their length is k - 1 =
    // 127.
    add(applyLines(id, cipher.size(), key.modulusLength() - 1));
    add({"Pad", "lenBufResponse: 5"});
    add(applyLines(id, notABlock.size(), key.modulusLength() - 1));
    // No length line follows here, since the padding was refused and there is no message to
    // measure.
    add({"Pad"});
    EXPECT_EQ(expected, card.traceTextsOf("ApplyPrivateKey"));

    std::vector<std::string> generation = card.traceTextsOf("GenerateKeyPair");
    ASSERT_EQ(4u, generation.size());
    // The first value may be printed with or without 0x, and it differs between runs, so only its
    // form is checked.
    EXPECT_TRUE(std::regex_match(generation[0], std::regex(R"(--> GenerateKeyPair (0x)?[0-9a-fA-F]+, 512)")))
        << generation[0];
    EXPECT_EQ((std::vector<std::string>{"Pri Key OK", "Pub Key OK", "Int_AddObject OK"}),
              std::vector<std::string>(generation.begin() + 1, generation.end()));

    // The whole log is searched, not just the two sources compared above, so a secret written
    // under some other source is found as well.
    std::string log = readFile(card.logPath());
    expectNoPartOf(key.privateExponent, log, "the imported d");
    expectNoPartOf(generatedD, log, "the generated d");
    expectNoPartOf(key.prime1, log, "a prime");
}

// The results have to be right without the trace too. Both the probe's log path and the default
// file name are checked, so a log written to either would show.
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
