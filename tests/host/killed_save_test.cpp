// A process killed (SIGKILL, TerminateProcess) at any moment while it adds, updates and
// deletes objects: the token file that the next process loads is always the
// state that one save wrote, the last one confirmed or the one under way,
// never a mixture and never less.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/churn_plan.h"
#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"
#include "zev2.h"

namespace {

using namespace testing_support;
using churn::TokenState;

constexpr int kLeastKills = 12;
constexpr int kMostKills = 400;
constexpr auto kTimeBound = std::chrono::seconds(3);

class KilledWhileSaving : public ::testing::Test {
protected:
    std::string tokenPath() const { return tokenFileIn(environment.dataFolder, kReader); }

    // What a new process finds: it connects, and reads every object the
    // steps may have stored.
    TokenState readInNewProcess() {
        std::vector<std::string> commands = {"connect", kReader};
        for (int object = 0; object < churn::kObjects; ++object) {
            commands.insert(commands.end(), {"read", churn::keyOf(object)});
        }
        commands.insert(commands.end(), {"read", "0"});
        ProbeRun run = runProbe(environment, commands);
        EXPECT_EQ(0, run.exitCode) << run.output;
        std::istringstream lines(run.output);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ("connect=0", line) << "the token file no longer loads";
        TokenState seen;
        for (int object = 0; object <= churn::kObjects; ++object) {
            std::getline(lines, line);
            std::string key = object < churn::kObjects ? churn::keyOf(object) : "0";
            if (line.rfind("read=0 ", 0) != 0) {
                ADD_FAILURE() << line;
            } else if (line.size() > 7) {
                seen[key] = line.substr(7);
            }
        }
        return seen;
    }

    // The file itself holds the objects and the reader's path, nothing else.
    void expectFileHolds(const TokenState& state) {
        ZEVProperties file;
        ASSERT_EQ(ZEV_OK, file.load(tokenPath().c_str()));
        ZEVStringVector keys;
        file.getKeys(keys);
        EXPECT_EQ(state.size() + 1, keys.size());
        EXPECT_STREQ(tokenPath().c_str(), file.getProperty("__reader__", ""));
        for (const auto& [key, hex] : state) {
            EXPECT_STREQ(hex.c_str(), file.getProperty(key.c_str(), "")) << key;
        }
    }

    std::string lockPath() const { return tokenPath() + ".lock"; }

    // The files beside the token file and its lock file that bear its name:
    // on Windows the token folder is the machine's and holds other files too.
    std::vector<std::filesystem::path> strayFiles() const {
        std::vector<std::filesystem::path> strays;
        for (const auto& entry : std::filesystem::directory_iterator(environment.dataFolder)) {
            if (entry.path().filename().string().rfind(kReader, 0) == 0 && entry.path() != tokenPath() &&
                entry.path() != lockPath()) {
                strays.push_back(entry.path());
            }
        }
        return strays;
    }

    static constexpr const char* kReader = "Killed Reader";
    TempFolder folder;
    ProbeEnvironment environment{tokenFolderIn(folder), folder.file("registry.ini"), folder.path()};
};

TEST_F(KilledWhileSaving, TokenFileIsAlwaysTheStateOfOneSave) {
    const uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);

    TokenState state;        // after the last step known to be in the file
    uint64_t confirmed = 0;  // that step's number
    int kills = 0, killsInSteps = 0, inFlightLanded = 0;
    uint64_t stepsRun = 0;
    const auto start = std::chrono::steady_clock::now();
    while (kills < kLeastKills || (std::chrono::steady_clock::now() - start < kTimeBound && kills < kMostKills)) {
        RunningProbe worker(environment, {"connect", kReader, "churn", std::to_string(confirmed)});
        // Some kills fall while the driver loads and connects (Connect
        // saves too); most while the steps save one after another.
        const bool duringConnect = random() % 4 == 0;
        if (!duringConnect) {
            ASSERT_TRUE(worker.waitForLine("connect=")) << "the worker ended before it connected";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
        worker.kill();
        ProbeRun run = worker.finish();
        ++kills;
        ASSERT_EQ(kKilledExitCode, run.exitCode) << "the worker stopped by itself:\n" << run.output;

        // Every step it reported is in the file; the one after may be too.
        std::istringstream lines(run.output);
        uint64_t last = confirmed;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("connect=", 0) == 0) {
                ASSERT_EQ("connect=0", line);
            } else {
                ASSERT_EQ("step=" + std::to_string(last + 1), line);
                churn::apply(churn::stepAt(++last), state);
            }
        }
        killsInSteps += last > confirmed;
        stepsRun += last - confirmed;
        TokenState withInFlight = state;
        churn::apply(churn::stepAt(last + 1), withInFlight);

        TokenState seen = readInNewProcess();
        if (seen == withInFlight && seen != state) {
            state = withInFlight;
            ++last;
            ++inFlightLanded;
        } else {
            ASSERT_EQ(state, seen) << "after step " << last << ", kill " << kills
                                   << ": the file is neither that step's state nor the next one's";
        }
        expectFileHolds(state);
        if (HasFatalFailure()) return;
        confirmed = last;
    }
    // A save writes its file unnamed, so a kill leaves a file behind only in
    // the moment between naming it and renaming it.
    const int strays = static_cast<int>(strayFiles().size());
    std::string strayNames;
    for (const std::filesystem::path& stray : strayFiles()) {
        std::error_code ignored;
        strayNames += " " + stray.filename().string() + " (" +
                      std::to_string(std::filesystem::file_size(stray, ignored)) + " bytes)";
    }
    EXPECT_LE(strays, 1 + kills / 10) << "kills leave temporary copies of the token behind:" << strayNames;
    std::cout << "kills: " << kills << " (" << killsInSteps << " after some steps had run), steps saved: "
              << confirmed << " (" << stepsRun << " reported, " << inFlightLanded
              << " landed unreported), token file loaded after every kill, files left behind: " << strays << "\n";

    // Once they are a minute old, the next save removes them, and only them:
    // the lock file, as old, stays.
    for (const std::filesystem::path& stray : strayFiles()) {
        ASSERT_TRUE(makeOlder(stray.string(), 120)) << stray;
    }
    ASSERT_TRUE(makeOlder(lockPath(), 120));
    EXPECT_EQ(state, readInNewProcess());
    EXPECT_EQ(0u, strayFiles().size());
    EXPECT_TRUE(fileExists(lockPath())) << "the lock file was removed";
}

}  // namespace
