// `info`, the help of every subcommand, the PIN and PUK commands, and
// where the tool looks for the driver and the card.
#include <gtest/gtest.h>

#include "tests/tool/tool_card.h"

namespace tool_tests {
namespace {

using ToolCardSetup = ToolCard;

TEST_F(ToolCardSetup, InfoDescribesTheReaderAndTheToken) {
    TOOL_TEST_NEEDS("GetSlotList", "GetTokenInfo", "GetATR", "IsCardInserted");
    ProcessRun run = tool({"info"});
    ASSERT_TRUE(succeeded(run));
    EXPECT_EQ(
        "reader         Virtual Smart Card Reader\n"
        "serial number  A0101010101\n"
        "label          Virtual SC-A0101010101\n"
        "manufacturer   Quillmark\n"
        "model          VirtualSmartCard\n"
        "ATR            0A0101010101\n"
        "card           present\n",
        run.out);
}

TEST_F(ToolCardSetup, EverySubcommandHasItsHelp) {
    const char* subcommands[] = {"info",   "init",          "change-pin", "change-puk", "reset-pin",
                                 "verify-pin", "keygen",    "import",     "export-pubkey", "sign",
                                 "decrypt", "list",         "read",       "write",      "delete"};
    ProcessRun overview = tool({"--help"});
    ASSERT_TRUE(succeeded(overview));
    for (const char* subcommand : subcommands) {
        SCOPED_TRACE(subcommand);
        EXPECT_NE(std::string::npos, overview.out.find(std::string("\n  ") + subcommand + " "));
        ProcessRun help = tool({subcommand, "--help"});
        EXPECT_TRUE(succeeded(help));
        EXPECT_NE(std::string::npos, help.out.find(std::string("Usage: ferrandel ") + subcommand));
    }
    // Where a person chooses a code, the help says what to choose and why.
    for (const char* subcommand : {"init", "change-pin", "change-puk", "reset-pin"}) {
        SCOPED_TRACE(subcommand);
        ProcessRun help = tool({subcommand, "--help"});
        for (const char* words : {"A new PIN takes 4 to 64 characters, a new PUK 8 to 64", "no retry counter",
                                  "wrong PINs never lock the card", "salted hash"}) {
            EXPECT_NE(std::string::npos, help.out.find(words)) << words << " in\n" << help.out;
        }
    }
    EXPECT_FALSE(testing_support::fileExists(tokenPath())) << "help touches no card";
}

TEST_F(ToolCardSetup, PinAndPukFollowTheCardConventions) {
    TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN");
    struct Step {
        std::vector<std::string> arguments;
        std::string input;
        bool works;
        std::string words;  // on standard output when it works, else in the message
    };
    const std::string longest(64, 'x'), tooLong(65, 'x');
    std::string wide;  // four characters of two bytes each
    for (int index = 0; index < 4; ++index) wide += "\xC3\xA9";
    const Step steps[] = {
        {{"verify-pin"}, "anything\n", false, "the card has no PIN yet"},
        {{"init"}, "pin\npuk-0001\n", false, "the new PIN has 3 characters: a PIN takes 4 to 64"},
        {{"init"}, "pin-1\npuk-001\n", false, "the new PUK has 7 characters: a PUK takes 8 to 64"},
        {{"init"}, tooLong + "\npuk-0001\n", false, "the new PIN has 65 characters: a PIN takes 4 to 64"},
        {{"init"}, "pin-1\n" + tooLong + "\n", false, "the new PUK has 65 characters"},
        {{"init"}, "pin-1\npuk-0001\n", true, "PIN and PUK set"},
        {{"init"}, "pin-9\npuk-0009\n", false, "already has a PIN or a PUK"},
        {{"verify-pin"}, "pin-1\n", true, "PIN accepted"},
        {{"verify-pin"}, "PIN-1\n", false, "PIN rejected"},
        {{"verify-pin"}, "puk-0001\n", false, "PIN rejected"},
        {{"change-pin"}, "pin-0\npin-2\n", false, "PIN rejected"},
        {{"change-pin"}, "pin-1\n\n", false, "the new PIN has 0 characters"},
        {{"change-pin"}, "pin-1\n" + tooLong + "\n", false, "the new PIN has 65 characters"},
        {{"change-pin"}, "pin-1\npin-2\n", true, "PIN changed"},
        {{"verify-pin"}, "pin-1\n", false, "PIN rejected"},
        {{"verify-pin"}, "pin-2\n", true, "PIN accepted"},
        {{"change-puk"}, "pin-2\npuk-0002\n", false, "PUK rejected"},
        {{"change-puk"}, "puk-0001\npuk-002\n", false, "the new PUK has 7 characters"},
        {{"change-puk"}, "puk-0001\n" + longest + "\n", true, "PUK changed"},
        {{"reset-pin"}, "puk-0001\npin-3\n", false, "PUK rejected"},
        {{"reset-pin"}, longest + "\n" + wide.substr(2) + "\n", false, "the new PIN has 3 characters"},
        {{"reset-pin"}, longest + "\n" + wide + "\n", true, "PIN reset"},
        {{"verify-pin"}, "pin-2\n", false, "PIN rejected"},
        {{"verify-pin"}, wide + "\n", true, "PIN accepted"},
        {{"verify-pin"}, "", false, "standard input ended before the PIN"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments[0] + " with " + step.input);
        ProcessRun run = tool(step.arguments, step.input);
        if (step.works) {
            EXPECT_TRUE(succeeded(run));
            EXPECT_EQ(step.words + "\n", run.out);
        } else {
            EXPECT_TRUE(failedWith(run, step.words));
        }
    }
}

TEST_F(ToolCardSetup, ACodeWhoseSaveFailsIsReportedAndTheOldOneStillHolds) {
    TOOL_TEST_NEEDS_FILE_SIZE_LIMIT();
    TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN");
    initialise();
    // No file may reach the token file's size: no save can succeed.
    long size = static_cast<long>(token().size());
    ProcessRun run = tool({"change-pin"}, kPin + "\n" + "a-new-pin\n", size - 1);
    EXPECT_TRUE(failedWith(run, "the save of the token file failed"));
    EXPECT_TRUE(succeeded(tool({"verify-pin"}, kPin + "\n")));
}

TEST_F(ToolCardSetup, TheEnvironmentNamesTheDriverAndTheTokenFolder) {
    TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN");
    initialise();
    testing_support::writeFile(path("note"), "from the environment");
    ASSERT_TRUE(succeeded(tool({"write", "note", path("note")}, kPin + "\n")));

    ProcessOptions options = baseOptions();
    options.environment["FERRANDEL_DATA_DIR"] = dataFolder();
    options.environment["FERRANDEL_DRIVER"] = FERRANDEL_LIBRARY_PATH;
    ProcessRun listed = bareTool({"list"}, options);
    ASSERT_TRUE(succeeded(listed));
    EXPECT_NE(std::string::npos, listed.out.find("note"));

    options.environment["FERRANDEL_DRIVER"] = path("no-such-driver.so");
    EXPECT_TRUE(failedWith(bareTool({"list"}, options), "cannot load the driver"));
    // An option wins over the environment.
    EXPECT_TRUE(succeeded(bareTool({"--driver", FERRANDEL_LIBRARY_PATH, "list"}, options)));
}

TEST_F(ToolCardSetup, APromptOnATerminalHidesThePinAndKeygenShowsItsProgress) {
    TOOL_TEST_NEEDS("GetSlotList", "VerifyPIN", "ChangePIN", "InitPIN", "GenerateKeyPair");
    initialise();
    ProcessOptions options = baseOptions();
    ProcessRun run;
    std::vector<std::string> command{FERRANDEL_TOOL_PATH};
    std::vector<std::string> folder = dataFolderOption();
    command.insert(command.end(), folder.begin(), folder.end());
    command.insert(command.end(), {"--driver", FERRANDEL_LIBRARY_PATH, "keygen", "--bits", "1024"});
    if (!runOnTerminal(command, options, "PIN: ", kPin, run)) {
        GTEST_SKIP() << "no pseudo-terminal to be had";
    }
    ASSERT_TRUE(succeeded(run)) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find(kPin)) << "the PIN was echoed: " << run.out;
    EXPECT_NE(std::string::npos, run.out.find("making a 1024-bit RSA key")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(" 0 s")) << "elapsed time: " << run.out;
    ProcessRun listed = tool({"list"});
    EXPECT_NE(std::string::npos, listed.out.find("key pair")) << listed.out;
}

}  // namespace
}  // namespace tool_tests
