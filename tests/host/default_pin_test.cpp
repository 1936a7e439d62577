// The default PIN setting and the PIN trace: both are read when the driver
// is loaded, so each case runs in a fresh process with a registry of its own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ferrandel.h"
#include "tests/support/probe_card.h"

namespace {

using testing_support::linesOf;
using testing_support::ProbeCard;

// Runs the driver in a probe process whose registry sets this code as the default PIN, and
// compares what the process prints, one line for each command, with the expected results. The
// first test follows the default until a code is set in its place. The second turns the trace on
// and searches the log and the token file for the codes used. The mixed case matters, as a
// lower-case variant must be rejected.
constexpr const char* kDefault = "Def-0042";
const std::string kRejected = "verify=" + std::to_string(VSC_SW_PIN_REJECTED);

TEST(DefaultPin, StandsInForEachCodeUntilItIsSet) {
    ProbeCard card(ProbeCard::Trace::Off, {std::string("defaultpin=") + kDefault});
    // Kinds 0, 1 and 2 all accept the default at first. Changing kind 1 to New-7 ends the default
    // for that kind alone, so the same code is then rejected for 1 and still accepted for 2.
    auto run = card.run({"verify", "1", kDefault,  // before any Connect
                         "connect", "with-default",
                         "verify", "1", kDefault, "verify", "2", kDefault, "verify", "0", kDefault,
                         "verify", "1", "def-0042", "verify", "1", "", "verify", "2", "other",
                         "change", "1", "New-7", "verify", "1", "New-7", "verify", "1", kDefault,
                         "verify", "2", kDefault});
    ASSERT_EQ(0, run.exitCode);
    const std::vector<std::string> expected = {
        "verify=0",
        "connect=0",
        "verify=0", "verify=0", "verify=0",
        kRejected, kRejected, kRejected,
        "change=0", "verify=0", kRejected,
        "verify=0",  // the PUK still falls back to the default
    };
    EXPECT_EQ(expected, linesOf(run.output));
}

TEST(PinTrace, NoLineHoldsACodeAndTheTokenNoneInTheClear) {
    ProbeCard card(ProbeCard::Trace::On, {std::string("defaultpin=") + kDefault});
    auto run = card.run({"connect", "traced-pins",
                         "verify", "1", kDefault, "verify", "1", "Wrong-55",
                         "change", "2", "Puk-Secret-91", "init", "Pin-Secret-37",
                         "verify", "1", "Pin-Secret-37", "verify", "2", "Guess-Puk-13"});
    ASSERT_EQ(0, run.exitCode);
    EXPECT_EQ((std::vector<std::string>{"connect=0", "verify=0", kRejected, "change=0", "init=0",
                                        "verify=0", kRejected}),
              linesOf(run.output));

    std::vector<std::string> pinLines;
    for (const std::string& line : card.traceLines()) {
        if (line.rfind("VerifyPIN: ", 0) == 0 || line.rfind("ChangePIN: ", 0) == 0 ||
            line.rfind("InitPIN: ", 0) == 0) {
            pinLines.push_back(line);
        }
    }
    // A rejected code leaves an error line in place of the "<--" line. InitPIN sets the code
    // through ChangePIN, so the latter's two lines follow its entry line.
    const std::vector<std::string> expected = {
        "VerifyPIN: --> VerifyPIN", "VerifyPIN: <-- VerifyPIN",
        "VerifyPIN: --> VerifyPIN", "VerifyPIN: error VERIFY_PIN 0x01",
        "ChangePIN: --> ChangePIN", "ChangePIN: <-- ChangePIN",
        "InitPIN: --> InitPIN", "ChangePIN: --> ChangePIN", "ChangePIN: <-- ChangePIN",
        "VerifyPIN: --> VerifyPIN", "VerifyPIN: <-- VerifyPIN",
        "VerifyPIN: --> VerifyPIN", "VerifyPIN: error VERIFY_PIN 0x01",
    };
    EXPECT_EQ(expected, pinLines);

    const std::string log = testing_support::readFile(card.logPath());
    const std::string token = testing_support::readFile(card.tokenPath("traced-pins"));
    // In an empty token the searches below would find nothing and pass without having tested
    // anything.
    ASSERT_FALSE(token.empty());
    // Wrong guesses are searched for as well, since a rejected code may be a near miss of the real
    // one.
    for (const char* secret : {kDefault, "Wrong-55", "Puk-Secret-91", "Pin-Secret-37", "Guess-Puk-13"}) {
        EXPECT_EQ(std::string::npos, log.find(secret)) << "traced: " << secret;
        EXPECT_EQ(std::string::npos, token.find(secret)) << "stored in the clear: " << secret;
    }
}

}  // namespace
