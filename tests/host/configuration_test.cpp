// What the driver reads when it is loaded, each case in a fresh process.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <future>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::fileExists;
using testing_support::ProbeEnvironment;
using testing_support::readFile;
using testing_support::RunningProbe;
using testing_support::runProbe;
using testing_support::TempFolder;
using testing_support::writeFile;

// The text up to and including "] " is cut because date, time and thread differ from run to run:
// "<date> <time> [7] 0 Connect: --> Connect" becomes "0 Connect: --> Connect". A line with no "] "
// is kept whole, so an unexpected line still shows up in a comparison.
std::vector<std::string> logLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        // "<date> <time> [<thread>] <level> <source>: <text>": keep from the level on.
        std::size_t level = line.find("] ");
        lines.push_back(level == std::string::npos ? line : line.substr(level + 2));
    }
    return lines;
}

class Configuration : public ::testing::Test {
protected:
    // Loads the driver in a new process with this registry section, connects
    // and disconnects a reader, and unloads it.
    void load(const std::string& values) {
        // The values follow the section header as they are, so each setting has to bring its own
        // newline.
        writeFile(folder.file("registry.ini"),
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\n" + values);
        auto run = runProbe({folder.file("data"), folder.file("registry.ini"), folder.path()},
                            {"connect", "Virtual Smart Card Reader", "disconnect"});
        // A failed ASSERT here returns from load() only; the calling test is marked as failed but
        // carries on with its own checks.
        ASSERT_EQ(0, run.exitCode) << run.output;
        ASSERT_EQ("connect=0\ndisconnect=0\n", run.output);
    }
    std::string defaultLog() const { return folder.file("ferrandel.log"); }

    TempFolder folder;
};

TEST_F(Configuration, TraceOnWritesLoadOperationsAndUnloadInOrder) {
    load("loglevel=1\n");
    const std::vector<std::string> expected = {
        "0 dllmain: --> DLL_PROCESS_ATTACH",
        "0 dllmain: <-- DLL_PROCESS_ATTACH",
        "0 Connect: --> Connect",
        "0 Disconnect: --> Disconnect, ",  // followed by the handle as %p prints it
        "0 Disconnect: <-- Disconnect",
        "0 dllmain: --> DLL_PROCESS_DETACH",
        "0 dllmain: <-- DLL_PROCESS_DETACH",
    };
    auto lines = logLines(defaultLog());
    // The loop below indexes both lists by the same i, so a difference in length has to stop the
    // test first.
    ASSERT_EQ(expected.size(), lines.size()) << readFile(defaultLog());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test: it yields 0 on a match and npos otherwise.
        EXPECT_EQ(0u, lines[i].rfind(expected[i], 0)) << lines[i];
    }
}

TEST_F(Configuration, AnyOtherLogLevelLeavesTheTraceOff) {
    for (const char* values : {"", "loglevel=0\n", "loglevel=01\n", "loglevel=2\n", "loglevel=1 \n",
                               "loglevel=\n", "loglevel= 1\n",
#if !defined(_WIN32)
                               // Windows registry names compare without regard to case: there it is loglevel.
                               "LOGLEVEL=1\n",
#endif
                              }) {
        // The rounds share one folder, so a log written in one round can fail the later ones too;
        // the first value reported is the one to look at.
        load(values);
        EXPECT_FALSE(fileExists(defaultLog())) << values;
    }
}

TEST_F(Configuration, LogFileTakesEveryLineFromTheFirstOn) {
    load("loglevel=1\nlogfile=" + folder.file("moved.log") + "\n");
    EXPECT_FALSE(fileExists(defaultLog()));
    auto lines = logLines(folder.file("moved.log"));
    // front() and back() on an empty vector are undefined, so an empty log has to end the test
    // here.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("0 dllmain: --> DLL_PROCESS_ATTACH", lines.front());
    EXPECT_EQ("0 dllmain: <-- DLL_PROCESS_DETACH", lines.back());
}

TEST_F(Configuration, LogFileWithTheTraceOffWritesNothing) {
    load("logfile=" + folder.file("moved.log") + "\n");
    EXPECT_FALSE(fileExists(folder.file("moved.log")));
    EXPECT_FALSE(fileExists(defaultLog()));
}

TEST_F(Configuration, DefaultPinNeverReachesTheLog) {
    load("loglevel=1\ndefaultpin=Zq7-default-pin\n");
    const std::string log = readFile(defaultLog());
    // Shows that the trace was really written; with an empty log the search for the PIN below
    // would pass and prove nothing.
    ASSERT_NE(std::string::npos, log.find("DLL_PROCESS_ATTACH"));
    EXPECT_EQ(std::string::npos, log.find("Zq7-default-pin"));
}

TEST_F(Configuration, MissingRegistryFileLoadsWithTheDefaults) {
    // Calls runProbe directly because load() would first write a registry file.
    auto run = runProbe({folder.file("data"), folder.file("absent.ini"), folder.path()},
                        {"connect", "Virtual Smart Card Reader"});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("connect=0\n", run.output);
    EXPECT_FALSE(fileExists(defaultLog()));
}

#if !defined(_WIN32)
// Opening a FIFO for reading normally blocks until some process opens it for writing, and none
// does here.
TEST_F(Configuration, RegistryThatIsAFifoLoadsWithTheDefaultsAtOnce) {
    const std::string fifo = folder.file("registry-fifo.ini");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    RunningProbe probe({folder.file("data"), fifo, folder.path()}, {"connect", "Virtual Smart Card Reader"});
    // A load that waited for a writer of the FIFO would never get to Connect.
    auto connected = std::async(std::launch::async, [&] { return probe.waitForLine("connect="); });
    if (connected.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // The kill comes before the wait so that the reading thread is not left waiting on a stuck
        // probe. That thread uses probe by reference and has to be over before probe is destroyed.
        probe.kill();
        connected.wait();
        FAIL() << "loading the driver waits for a writer of the registry FIFO";
    }
    EXPECT_TRUE(connected.get());
    auto run = probe.finish();
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("connect=0\n", run.output);
}
#endif

}  // namespace
