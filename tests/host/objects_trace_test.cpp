// The trace lines of the object operations, in a fresh process with the
// trace on: outside text is written as text, never read as a format.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/probe_card.h"

namespace {

using testing_support::linesOf;
using testing_support::ProbeCard;

// rfind with position 0 can match only at the start of the line, so this is a prefix test. Trace
// lines from other sources, such as the connect, are dropped.
bool isObjectLine(const std::string& line) {
    for (const char* source : {"ReadObj: ", "Update Object:: ", "Int_AddObject: "}) {
        if (line.rfind(source, 0) == 0) return true;
    }
    return false;
}

TEST(ObjectTrace, EachOperationWritesItsLines) {
    ProbeCard card(ProbeCard::Trace::On);
    // Nine commands give nine result lines in the same order, which is why the read is results[2]
    // and the two adds are results[4] and results[5].
    auto run = card.run({"connect", "traced-objects",
                         "update", "abc#def", "0A0B", "read", "q#def", "delete", "def",
                         "add", "", "", "add", "0C", "x#42",
                         "setmap", "AA", "getmap",
                         "update", "q#%s%n%x", "01"});
    ASSERT_EQ(0, run.exitCode);
    const std::vector<std::string> results = linesOf(run.output);
    ASSERT_EQ(9u, results.size());
    EXPECT_EQ("read=0 0A0B", results[2]);
    // The line has the form "add=0 <id>", so the id is what follows the first space.
    const std::string newId = results[4].substr(results[4].find(' ') + 1);
    EXPECT_TRUE(std::regex_match(newId, std::regex("-?[0-9]+--?[0-9]+"))) << results[4];
    EXPECT_EQ("add=0 x#42", results[5]);

    std::vector<std::string> lines;
    for (const std::string& line : card.traceLines()) {
        if (isObjectLine(line)) lines.push_back(line);
    }
    // Order matters here. An update is traced by its key, a read by the id as passed, and the
    // delete adds no line with these prefixes. An add with a value is followed by the update that
    // stores it, and the mapping calls show up as object "0".
    const std::vector<std::string> expected = {
        "Update Object:: def",
        "ReadObj: --> ReadObj, q#def",
        "Int_AddObject: 1, (null)",
        "Int_AddObject: " + newId,
        "Int_AddObject: 2, (null)",
        "Int_AddObject: x#42",
        "Update Object:: 42",
        "Update Object:: 0",
        "ReadObj: --> ReadObj, 0",
        "Update Object:: %s%n%x",
    };
    EXPECT_EQ(expected, lines);
    const std::string log = testing_support::readFile(card.logPath());
    // "0A0B" was both written and read back above, so either path would show up here if it logged
    // values.
    EXPECT_EQ(std::string::npos, log.find("0A0B")) << "an object's value reached the trace";
}

// The results are checked as well, so the operations must work the same without the trace. The log
// file must not even be created.
TEST(ObjectTrace, TheTraceOffWritesNoLine) {
    ProbeCard card(ProbeCard::Trace::Off);
    auto run = card.run({"connect", "untraced", "update", "a#b", "01", "read", "b", "add", "", "",
                         "setmap", "02", "getmap", "delete", "b"});
    ASSERT_EQ(0, run.exitCode);
    const std::vector<std::string> results = linesOf(run.output);
    ASSERT_EQ(7u, results.size());
    EXPECT_EQ("read=0 01", results[2]);
    EXPECT_EQ("getmap=0 02", results[5]);
    EXPECT_FALSE(testing_support::fileExists(card.file("ferrandel.log")));
}

}  // namespace
