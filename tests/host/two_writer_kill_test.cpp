// Two processes write one token. One is killed with SIGKILL at random
// moments, and started again, while the other keeps writing: after every
// kill the token file loads and holds every change either was told had
// succeeded, and the one that lives on never waits long for the lock that
// the killed one may have held.
//
// FERRANDEL_KILL_LOOP_KILLS sets the number of kills (the long run outside
// CI: 1000).
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"
#include "zev2.h"

namespace {

using namespace testing_support;

constexpr const char* kReader = "Two Writers";
constexpr int kKillsInCi = 40;
// A change holds the lock for one save: far below this even on a slow disk.
constexpr long long kLongestChangeMicroseconds = 5'000'000;

int killsWanted() {
    const char* wanted = std::getenv("FERRANDEL_KILL_LOOP_KILLS");
    return wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : kKillsInCi;
}

// What a writer was told: for each key, the newest number it saved there.
struct Writer {
    explicit Writer(std::string writerName) : name(std::move(writerName)) {}

    std::string name;
    std::map<std::string, uint64_t> confirmed;
    uint64_t newest = 0;
    uint64_t changes = 0;
    long long longestMicroseconds = 0;

    // Takes in the whole lines of `output` after `parsed`.
    void absorb(const std::string& output, std::size_t& parsed) {
        const std::string prefix = name + "=";
        for (std::size_t end; (end = output.find('\n', parsed)) != std::string::npos; parsed = end + 1) {
            std::string line = output.substr(parsed, end - parsed);
            if (line.rfind(prefix, 0) != 0) {
                ASSERT_EQ("connect=0", line) << name;
                continue;
            }
            std::istringstream fields(line.substr(prefix.size()));
            uint64_t number = 0;
            long long microseconds = 0;
            fields >> number >> microseconds;
            ASSERT_GT(number, newest) << line;
            newest = number;
            confirmed[name + std::to_string(number % 4)] = number;
            longestMicroseconds = std::max(longestMicroseconds, microseconds);
            ++changes;
        }
    }
};

// Every confirmed change is in the file, or a newer one of the same key.
void expectFileHolds(const std::string& tokenPath, const Writer& writer, int kill) {
    ZEVProperties file;
    ASSERT_EQ(ZEV_OK, file.load(tokenPath.c_str())) << "after kill " << kill;
    for (const auto& [key, number] : writer.confirmed) {
        const char* value = file.getProperty(key.c_str(), nullptr);
        ASSERT_NE(nullptr, value) << key << " is gone after kill " << kill;
        EXPECT_GE(std::stoull(std::string(value).substr(0, 16), nullptr, 16), number)
            << key << " lost a change after kill " << kill;
    }
}

TEST(TwoWritersOneKilled, NothingEitherWasToldIsLostAndTheSurvivorNeverWaitsLong) {
    TempFolder folder;
    writeFile(folder.file("registry.ini"), "");
    const ProbeEnvironment environment{tokenFolderIn(folder), folder.file("registry.ini"), folder.path()};
    const std::string tokenPath = tokenFileIn(environment.dataFolder, kReader);
    const uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);

    Writer survivor("s");
    Writer victim("v");
    RunningProbe survivorRun(environment, {"connect", kReader, "writes", "s", "0"});
    ASSERT_TRUE(survivorRun.waitForLine("connect="));
    std::size_t survivorParsed = 0;
    const int kills = killsWanted();
    int killsWhileWriting = 0;
    for (int kill = 1; kill <= kills; ++kill) {
        RunningProbe victimRun(environment, {"connect", kReader, "writes", "v", std::to_string(victim.newest)});
        // Some kills fall while the driver loads and connects, most while
        // it writes: those wait for the victim's first write before the
        // delay is drawn, so that on a slow or busy machine too they land
        // among its writes, not before them.
        const bool whileWriting = random() % 4 != 0;
        if (whileWriting) {
            ASSERT_TRUE(victimRun.waitForLine(victim.name + "=")) << "the victim ended before it wrote";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        victimRun.kill();
        ProbeRun run = victimRun.finish();
        ASSERT_EQ(kKilledExitCode, run.exitCode) << "the victim stopped by itself:\n" << run.output;
        std::size_t victimParsed = 0;
        const uint64_t before = victim.newest;
        victim.absorb(run.output, victimParsed);
        killsWhileWriting += victim.newest > before;
        if (whileWriting) {
            ASSERT_GT(victim.newest, before) << "a kill after the victim's first write found no write";
        }
        // The change under way when it died may have landed unreported: the
        // next life starts above it.
        ++victim.newest;

        survivor.absorb(survivorRun.outputSoFar(), survivorParsed);
        ASSERT_EQ(std::string::npos, survivorRun.outputSoFar().find("failed=")) << survivorRun.outputSoFar();
        expectFileHolds(tokenPath, survivor, kill);
        expectFileHolds(tokenPath, victim, kill);
        if (HasFatalFailure()) return;
    }
    survivorRun.kill();
    ProbeRun rest = survivorRun.finish();
    survivor.absorb(rest.output, survivorParsed);
    expectFileHolds(tokenPath, survivor, kills);
    expectFileHolds(tokenPath, victim, kills);
    EXPECT_GT(survivor.changes, 0u);
    EXPECT_GT(killsWhileWriting, 0);
    EXPECT_LT(survivor.longestMicroseconds, kLongestChangeMicroseconds)
        << "the survivor waited that long for one change";
    if (HasFailure()) return;
    std::cout << "kills: " << kills << " (" << killsWhileWriting << " while writing), changes confirmed: "
              << survivor.changes << " by the survivor, " << victim.changes
              << " by the killed writer; longest change of the survivor: " << survivor.longestMicroseconds
              << " us; nothing lost\n";
}

}  // namespace
