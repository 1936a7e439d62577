/*
 * Logs into temporary files and reads them back, to pin down when ZEVLoggerAdv creates its file
 * and what one message becomes in it. Each test has a logger and a TempFolder of its own, and
 * linesOf splits the log so that messages can be counted as lines. The log is read while its
 * logger still lives, so a line must have reached the file when the logging call returns.
 */
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "zev2.h"

namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::TempFolder;

// Splits at "\n" alone and adds no empty line for a final one: "a\nb\n" and "a\nb" both give two
// lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Logger, OpensTheFileAtTheFirstLineOnly) {
    TempFolder folder;
    {
        ZEVLoggerAdv logger(folder.file("first.log").c_str());
        logger.setLogFile(folder.file("second.log").c_str());
    }
    EXPECT_FALSE(fileExists(folder.file("first.log")));
    EXPECT_FALSE(fileExists(folder.file("second.log")));

    ZEVLoggerAdv logger(folder.file("first.log").c_str());
    // logMessage writes its text as it is, so "%s" must survive; logMessageAdv below fills in its
    // format.
    logger.logMessage("fixed %s text", 0, "source");
    logger.setLogFile(folder.file("second.log").c_str());
    logger.logMessageAdv(0, "Op", "--> Op, %s %d", "id#1", 7);
    auto first = linesOf(readFile(folder.file("first.log")));
    auto second = linesOf(readFile(folder.file("second.log")));
    ASSERT_EQ(1u, first.size());
    ASSERT_EQ(1u, second.size());
    EXPECT_TRUE(std::regex_match(first[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] 0 source: fixed %s text)")))
        << first[0];
    EXPECT_NE(std::string::npos, second[0].find(" 0 Op: --> Op, id#1 7")) << second[0];
#if !defined(_WIN32)  // Windows: the owner-only security is checked in windows/
    struct stat info {};
    ASSERT_EQ(0, stat(folder.file("second.log").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
#endif
}

TEST(Logger, OutsideLineBreaksCannotForgeLines) {
    TempFolder folder;
    ZEVLoggerAdv logger(folder.file("t.log").c_str());
    logger.logMessageAdv(0, "ReadObj", "--> ReadObj, %s", "x\n2026-01-01 00:00:00.000 [1] 0 dllmain: forged");
    auto lines = linesOf(readFile(folder.file("t.log")));
    ASSERT_EQ(1u, lines.size());
    // The break is byte 0x0A and is written as the four characters \x0A, which keeps the forged
    // part on the same line.
    EXPECT_NE(std::string::npos, lines[0].find("x\\x0A2026"));
}

TEST(Logger, LinesFromManyThreadsNeverMix) {
    TempFolder folder;
    ZEVLoggerAdv logger(folder.file("t.log").c_str());
    const std::string payload(3000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it; the rest is shared by reference and
        // outlives the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) logger.logMessageAdv(0, "thread", "%d %s end", t, payload.c_str());
        });
    }
    for (auto& thread : threads) thread.join();
    auto lines = linesOf(readFile(folder.file("t.log")));
    ASSERT_EQ(1600u, lines.size());
    const std::string ending = payload + " end";
    for (const auto& line : lines) {
        std::size_t source = line.find(" 0 thread: ");
        ASSERT_NE(std::string::npos, source) << line.substr(0, 80);
        // " 0 thread: " takes 11 characters, the digit of t and a space 2 more, hence 13. Ten
        // threads or fewer keep t to one digit.
        ASSERT_EQ(source + 13 + ending.size(), line.size()) << line.substr(0, 80);
        ASSERT_EQ(0, line.compare(line.size() - ending.size(), ending.size(), ending));
    }
}

}  // namespace
