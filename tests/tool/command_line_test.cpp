// The command line itself: --version, `help`, and the parser's messages.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/tool/tool_card.h"

namespace tool_tests {
namespace {

using ToolCommandLine = ToolCard;

TEST_F(ToolCommandLine, VersionNamesTheToolAndTheDriver) {
    TOOL_TEST_NEEDS("GetSlotList", "GetTokenInfo");
    const std::string tool = std::string("ferrandel ") + FERRANDEL_VERSION + "\n";
    const std::string versioned = path("libferrandel.so.7.8.9");
    std::filesystem::copy_file(FERRANDEL_LIBRARY_PATH, versioned);
#if !defined(_WIN32)
    std::filesystem::create_symlink(versioned, path("libferrandel.so"));
#endif
    std::filesystem::copy_file(FERRANDEL_LIBRARY_PATH, path("vendor-driver.so"));
    struct Case {
        std::string driver;
        std::string version;
    };
    const Case cases[] = {
        {FERRANDEL_LIBRARY_PATH, FERRANDEL_VERSION},  // built with the tool
        {versioned, "7.8.9"},
#if !defined(_WIN32)
        {path("libferrandel.so"), "7.8.9"},  // a link: Windows makes them for administrators only
#endif
        {path("vendor-driver.so"), "version unknown"},
    };
    for (const Case& driver : cases) {
        SCOPED_TRACE(driver.driver);
        ProcessRun run = this->tool({"--driver", driver.driver, "--version"});
        ASSERT_TRUE(succeeded(run));
        EXPECT_EQ(tool + "driver    " + driver.version + ", Quillmark VirtualSmartCard, " + driver.driver + "\n",
                  run.out);
    }
    // After the command, too: the version is all that is done.
    EXPECT_EQ(tool, this->tool({"list", "--version"}).out.substr(0, tool.size()));
    EXPECT_FALSE(testing_support::fileExists(tokenPath())) << "the version touches no card";

    testing_support::writeFile(path("text.so"), "not a library");
    ProcessRun broken = this->tool({"--version", "--driver", path("text.so")});
    EXPECT_EQ(1, broken.exitCode);
    EXPECT_EQ(tool, broken.out) << "the tool's own version is shown all the same";
    broken.out.clear();
    EXPECT_TRUE(failedWith(broken, "cannot load the driver"));
}

TEST_F(ToolCommandLine, HelpIsACommandToo) {
    ProcessRun overview = tool({"help"});
    ASSERT_TRUE(succeeded(overview));
    EXPECT_EQ(tool({"--help"}).out, overview.out);
    EXPECT_NE(std::string::npos, overview.out.find("\n  help ")) << overview.out;
    ProcessRun keygen = tool({"help", "keygen"});
    ASSERT_TRUE(succeeded(keygen));
    EXPECT_EQ(tool({"keygen", "--help"}).out, keygen.out);
}

TEST_F(ToolCommandLine, EveryParserMessageIsOneLineWithTheToolsPrefix) {
    const std::string commands = "the commands: info, init, change-pin, change-puk, reset-pin, verify-pin, keygen, "
                                 "import, export-pubkey, sign, decrypt, list, read, write, delete, cert, help";
    struct Case {
        std::vector<std::string> arguments;
        std::string words;
    };
    const Case cases[] = {
        {{"lst"}, "unknown command 'lst'; " + commands + " (see 'ferrandel help')"},
        {{"help", "lst"}, "unknown command 'lst'; " + commands},
        {{}, "no command given; " + commands},
        {{"keygen", "--bits", "3"}, "--bits: value 3 not in range 1024 to 4096 (see 'ferrandel keygen --help')"},
        {{"sign", "1-2", "-o", "out"}, "--input is required (see 'ferrandel sign --help')"},
        {{"list", "extra"}, "not expected: extra (see 'ferrandel list --help')"},
        {{"list", "--bogus"}, "not expected: --bogus"},
        {{"--data-dir"}, "--data-dir"},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(testing::PrintToString(failure.arguments));
        ProcessRun run = tool(failure.arguments);
        EXPECT_EQ(2, run.exitCode);
        EXPECT_TRUE(failedWith(run, failure.words));
    }
}

}  // namespace
}  // namespace tool_tests
