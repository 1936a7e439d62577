// `list` while another process keeps changing the card: each listing is the
// file as one save left it, never a mixture or a part.
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/probe_runner.h"
#include "tests/tool/tool_card.h"

namespace tool_tests {
namespace {

using ToolSharedCard = ToolCard;

TEST_F(ToolSharedCard, ListWhileAnotherProcessWritesShowsOneWholeSave) {
    testing_support::ProbeEnvironment environment{dataFolder(), path("registry.ini"), folder_.path()};
    testing_support::RunningProbe writer(environment,
                                         {"connect", "Virtual Smart Card Reader", "writes", "s", "0"});
    ASSERT_TRUE(writer.waitForLine("s=4 "));  // s0 to s3 all written
    for (int listing = 0; listing < 20; ++listing) {
        ProcessRun listed = tool({"list"});
        ASSERT_TRUE(succeeded(listed)) << listed.err;
        int rows = 0;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, std::regex("^(s[0-3]) +data +\\1 +[0-9]+"))) ++rows;
        }
        EXPECT_EQ(4, rows) << listed.out;
    }
}

}  // namespace
}  // namespace tool_tests
