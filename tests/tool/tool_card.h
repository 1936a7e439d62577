// A fresh virtual card in a temporary folder, worked on through the built
// `ferrandel` binary, with openssl as the outside referee.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tests/tool/process_run.h"

namespace tool_tests {

inline const std::string kPin = "card-pin-1";
inline const std::string kPuk = "card-puk-2";

class ToolCard : public ::testing::Test {
protected:
    ToolCard();

    std::string path(const std::string& name) const { return folder_.file(name); }
    // "data" in the test's folder; on Windows the machine's token folder,
    // whose new files the test's folder removes with itself.
    std::string dataFolder() const { return testing_support::tokenFolderIn(folder_); }
    std::string tokenPath() const { return testing_support::tokenFileIn(dataFolder(), "Virtual Smart Card Reader"); }
    // "--data-dir" and the data folder, where an option can name it.
    std::vector<std::string> dataFolderOption() const;
    std::string token() const { return testing_support::readFile(tokenPath()); }

    // The tool on this card: --data-dir, --driver and --pin-stdin are given.
    ProcessRun tool(const std::vector<std::string>& arguments, const std::string& input = "",
                    long fileSizeLimit = -1) const;
    // The tool with only the arguments given, and the environment changed.
    ProcessRun bareTool(const std::vector<std::string>& arguments, ProcessOptions options) const;
    ProcessRun openssl(const std::vector<std::string>& arguments) const;
    ProcessOptions baseOptions() const;

    // Steps that must work for a test to go on.
    void initialise() const;
    std::string makeKey(int bits = 1024) const;
    std::string importKey(const std::string& keyFile) const;
    std::string exportPem(const std::string& keyId) const;  // the file it wrote

    testing_support::TempFolder folder_;
};

// The run failed the way a user should see it: non-zero status, nothing on
// standard output, and exactly one line on standard error that holds the
// expected words.
::testing::AssertionResult failedWith(const ProcessRun& run, const std::string& words);
::testing::AssertionResult succeeded(const ProcessRun& run);

// The first of the operations that the built driver's table leaves empty,
// or "" when it offers them all. Every slot is filled: a test that needs an
// operation the table lacks fails at once, naming it, rather than failing
// later on a call through a null slot.
std::string missingOperation(std::initializer_list<const char*> operations);

// A save made to fail by a file size limit (RLIMIT_FSIZE): POSIX's alone.
#if defined(_WIN32)
#define TOOL_TEST_NEEDS_FILE_SIZE_LIMIT() GTEST_SKIP() << "no file size limit on Windows to make a save fail"
#else
#define TOOL_TEST_NEEDS_FILE_SIZE_LIMIT() static_cast<void>(0)
#endif

#define TOOL_TEST_NEEDS(...)                                                      \
    if (std::string missing = missingOperation({__VA_ARGS__}); !missing.empty()) \
    GTEST_FAIL() << "the built driver does not offer " << missing

}  // namespace tool_tests
