/*
 * Turns a test's settings into a registry file in a temporary folder, runs the probe against it
 * and reads the trace back. The file is written once, on construction, so each run sees the same
 * settings. Its paths all come from the one folder, which goes when the object does.
 */
#include "tests/support/probe_card.h"

#include <sstream>

#include <gtest/gtest.h>

namespace testing_support {

ProbeCard::ProbeCard(Trace trace, const std::vector<std::string>& values) {
    std::string registry = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\n";
    if (trace == Trace::On) {
        registry += "loglevel=1\nlogfile=" + logPath() + "\n";
    }
    for (const std::string& value : values) {
        registry += value + "\n";
    }
    writeFile(folder_.file("registry.ini"), registry);
}

ProbeRun ProbeCard::run(const std::vector<std::string>& commands) const {
    return runProbe({dataFolder(), folder_.file("registry.ini"), folder_.path()}, commands);
}

std::vector<std::string> ProbeCard::traceLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(readFile(logPath()))) {
        // "<date> <time> [<thread>] <level> <source>: <text>"
        std::size_t thread = line.find("] ");
        // EXPECT_NE records a failure without leaving the function, so a line without the mark
        // must still be skipped.
        EXPECT_NE(std::string::npos, thread) << line;
        if (thread == std::string::npos) continue;
        std::string rest = line.substr(thread + 2);
        EXPECT_EQ(0u, rest.rfind("0 ", 0)) << "not level 0: " << line;
        // Cuts the level and its space: "0 a: b" becomes "a: b".
        lines.push_back(rest.substr(2));
    }
    return lines;
}

std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace testing_support
