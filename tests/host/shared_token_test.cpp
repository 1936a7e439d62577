// Several processes on one token file, each with the driver loaded: every
// change lands on top of the others', reads see what the others saved, a
// file damaged by another is reported and left alone, and processes that
// share a card handle value never share a key.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/probe_runner.h"
#include "tests/support/rsa_referee.h"
#include "tests/support/share_plan.h"
#include "tests/support/temp_folder.h"
#include "zev2.h"

namespace {

using namespace testing_support;

// Drives separate probe processes against one token file and checks both what they print and what
// the file holds afterwards. A probe runs its list of commands in order; the tests line processes
// up by waiting for a printed line and by creating signal files that a probe awaits. That order
// matters: a change made before the awaited line shows up could reach the probe too early and
// alter its earlier answers. The fixture supplies the folders, the paths and the means to read or
// replace the token file directly.
constexpr const char* kReader = "Shared Reader";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

class SharedToken : public ::testing::Test {
protected:
    void SetUp() override { writeFile(environment.registryFile, ""); }

    std::string tokenPath() const { return environment.dataFolder + "/" + kReader + ".bin"; }
    std::string signalPath(const std::string& name) const { return folder.file(name); }
    // Call it once the change it announces is complete, since the waiting process goes on as soon
    // as the file exists.
    void signal(const std::string& name) const { writeFile(signalPath(name), ""); }

    // The token file as it is, key -> value.
    std::map<std::string, std::string> fileContents() const {
        ZEVProperties file;
        // Not an ASSERT, because those return without a value and do not compile in a function
        // that returns the map.
        EXPECT_EQ(ZEV_OK, file.load(tokenPath().c_str()));
        ZEVStringVector keys;
        file.getKeys(keys);
        std::map<std::string, std::string> contents;
        for (uint32_t i = 0; i < keys.size(); ++i) contents[keys.at(i)] = file.getProperty(keys.at(i), "");
        return contents;
    }

    // Puts `content` in the token file's place in one step, as a process
    // that saves does, but without the driver's lock.
    void replaceTokenFile(const std::string& content) const {
        // Staged in the token's own folder so that the rename stays on one file system, where it
        // replaces the target atomically: a process reading meanwhile finds the old file or the
        // new one, never a half-written one.
        const std::string staged = environment.dataFolder + "/staged";
        writeFile(staged, content);
        ASSERT_EQ(0, std::rename(staged.c_str(), tokenPath().c_str()));
    }

    TempFolder folder;
    // Initialised from folder, so it must stay declared after it.
    ProbeEnvironment environment{folder.file("data"), folder.file("registry.ini"), folder.path()};
};

TEST_F(SharedToken, FourProcessesChangingOneTokenLoseNothing) {
    constexpr int kWorkers = 4;
    constexpr int kSteps = 200;
    // Makes the token before the workers start, so that they all join an existing file.
    ASSERT_EQ("connect=0\n", runProbe(environment, {"connect", kReader}).output);
    std::vector<std::unique_ptr<RunningProbe>> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.push_back(std::make_unique<RunningProbe>(
            environment, std::vector<std::string>{"connect", kReader, "share", std::to_string(worker),
                                                  std::to_string(kSteps)}));
    }
    std::map<std::string, std::string> expected;
    std::set<std::string> sharedValues;
    for (int worker = 0; worker < kWorkers; ++worker) {
        ProbeRun run = workers[worker]->finish();
        ASSERT_EQ(0, run.exitCode) << run.output;
        std::vector<std::string> lines = linesOf(run.output);
        ASSERT_EQ(kSteps + 1u, lines.size()) << run.output;
        EXPECT_EQ("connect=0", lines[0]);
        for (int step = 0; step < kSteps; ++step) {
            ASSERT_EQ("share=" + std::to_string(step) + " 0", lines[step + 1]) << "worker " << worker;
        }
        std::vector<share::Step> plan = share::planOf(worker, kSteps);
        for (const auto& [key, hex] : share::objectsAfter(plan)) expected[key] = hex;
        for (const share::Step& step : plan) {
            // Which worker writes the shared object last depends on timing, so every value that
            // any of them planned for it is allowed.
            if (step.kind == share::Kind::UpdateShared) sharedValues.insert(step.hex);
        }
    }

    std::map<std::string, std::string> contents = fileContents();
    ASSERT_EQ(1u, contents.count(share::kSharedKey));
    EXPECT_EQ(1u, sharedValues.count(contents[share::kSharedKey])) << "a shared value no worker wrote";
    contents.erase(share::kSharedKey);
    EXPECT_EQ(tokenPath(), contents["__reader__"]);
    contents.erase("__reader__");
    EXPECT_EQ(expected, contents);
    if (HasFailure()) return;
    std::cout << "processes: " << kWorkers << ", changes each: " << kSteps << ", objects left: " << expected.size()
              << ", nothing lost\n";
}

TEST_F(SharedToken, AReaderSeesAnotherProcessesSavesWithoutReconnecting) {
    ASSERT_EQ("connect=0\n", runProbe(environment, {"connect", kReader}).output);
    RunningProbe reader(environment, {"connect", kReader, "read", "obj", "await", signalPath("added"), "read",
                                      "obj", "verify", "1", "Pin-4711", "await", signalPath("deleted"), "read",
                                      "obj", "verify", "1", "Pin-4711"});
    // Until this line is out, the other process must not write, or the first read could already
    // find the object.
    ASSERT_TRUE(reader.waitForLine("read="));
    EXPECT_EQ("connect=0\nupdate=0\nchange=0\n",
              runProbe(environment, {"connect", kReader, "update", "obj", "0A0B", "change", "1", "Pin-4711"}).output);
    signal("added");
    ASSERT_TRUE(reader.waitForLine("verify="));
    EXPECT_EQ("connect=0\ndelete=0\n", runProbe(environment, {"connect", kReader, "delete", "obj"}).output);
    signal("deleted");
    ProbeRun run = reader.finish();
    // The three reads give nothing, 0A0B and nothing again over a single connect. The PIN changed
    // by the other process still verifies after the delete, which removed obj alone.
    EXPECT_EQ("connect=0\nread=0 \nawait=0\nread=0 0A0B\nverify=0\nawait=0\nread=0 \nverify=0\n", run.output);
}

TEST_F(SharedToken, AFileDamagedByAnotherProcessIsReportedAndNotWrittenOver) {
    RunningProbe holder(environment, {"connect", kReader, "update", "a", "01", "await", signalPath("damaged"),
                                      "read", "a", "update", "b", "02", "delete", "a", "change", "1", "1234",
                                      "verify", "2", "0000", "await", signalPath("mended"), "read", "a", "read",
                                      "b", "update", "c", "03"});
    ASSERT_TRUE(holder.waitForLine("update="));
    const std::string whole = readFile(tokenPath());
    const std::string cut = whole.substr(0, whole.size() - 5);  // without "#end\n"
    replaceTokenFile(cut);
    signal("damaged");
    // verify is the last command before the second await, so all the refused commands have run
    // when the file is compared.
    ASSERT_TRUE(holder.waitForLine("verify="));
    EXPECT_EQ(cut, readFile(tokenPath())) << "the damaged file was written over";

    // The value is 05 and not the 01 the holder wrote, so its next read shows whether it took the
    // file or its own memory.
    replaceTokenFile("__reader__=" + tokenPath() + "\na=05\n#end\n");
    signal("mended");
    ProbeRun run = holder.finish();
    const std::string damaged = std::to_string(ZEV_E_INVALID_DATA);
    // Read, update, delete and change pass on the file's status, while verify answers with a code
    // of its own. After the mend, b reads empty: the refused update was not kept in memory.
    EXPECT_EQ("connect=0\nupdate=0\nawait=0\nread=" + damaged + " \nupdate=" + damaged + "\ndelete=" + damaged +
                  "\nchange=" + damaged + "\nverify=" + std::to_string(0x77770012) +
                  "\nawait=0\nread=0 05\nread=0 \nupdate=0\n",
              run.output);
    // The save of c went on top of the mended a=05, and neither b nor the old a=01 came back with
    // it.
    EXPECT_EQ("__reader__=" + tokenPath() + "\na=05\nc=03\n#end\n", readFile(tokenPath()));
}

TEST_F(SharedToken, ARemovedFileIsReportedAndNotMadeAgain) {
    RunningProbe holder(environment, {"connect", kReader, "update", "a", "01", "await", signalPath("removed"),
                                      "read", "a", "update", "b", "02", "disconnect", "connect", kReader, "read",
                                      "a"});
    ASSERT_TRUE(holder.waitForLine("update="));
    ASSERT_EQ(0, std::remove(tokenPath().c_str()));
    signal("removed");
    ProbeRun run = holder.finish();
    const std::string gone = std::to_string(ZEV_E_FILE_NOT_FOUND);
    // A connected process gets the missing file's status for both read and update; after
    // disconnect and connect the same read succeeds and finds nothing.
    EXPECT_EQ("connect=0\nupdate=0\nawait=0\nread=" + gone + " \nupdate=" + gone +
                  "\ndisconnect=0\nconnect=0\nread=0 \n",
              run.output);
    // Only the new connection made a new, empty token.
    EXPECT_EQ("__reader__=" + tokenPath() + "\n#end\n", readFile(tokenPath()));
}

// Children of one parent have the map at the same address, so the same
// card handle value and the same second give the same id, unless the id is
// claimed against the token file.
TEST_F(SharedToken, WorkersForkedWithOneHandleMakeTwoKeysInTheSameSecond) {
    const std::string message = "0102030405";
    ProbeRun run = runProbe(environment, {"connect", kReader, "fork", "2", "align-second", "sign-new", "512", message});
    ASSERT_EQ("connect=0\nfork=2\n", run.output);
    std::map<std::string, std::string> contents = fileContents();
    std::vector<std::string> ids;
    for (int child = 0; child < 2; ++child) {
        std::vector<std::string> lines = linesOf(readFile(folder.file("child" + std::to_string(child) + ".out")));
        ASSERT_EQ(3u, lines.size());
        ASSERT_EQ("align=0", lines[0]);
        // generate=0 and its space are 11 characters, sign=0 and its space 7; the rest of the line
        // is the id or the signature in hex.
        ASSERT_EQ("generate=0 ", lines[1].substr(0, 11));
        ASSERT_EQ("sign=0 ", lines[2].substr(0, 7));
        const std::string id = lines[1].substr(11);
        ids.push_back(id);
        ASSERT_EQ(1u, contents.count(id)) << id;
        ASSERT_EQ(1u, contents.count("p" + id)) << id;
        EvpKey key = parsePublicKeyObject(fromHex(contents[id]));
        ASSERT_NE(nullptr, key);
        // The signature is the message raised to d: e gives it back only
        // with the key stored under the child's own id.
        EXPECT_EQ(minimal(fromHex(message)),
                  modularPower(fromHex(lines[2].substr(7)), publicExponentOf(key.get()), modulusOf(key.get())))
            << "child " << child << " signed with another key";
    }
    EXPECT_NE(ids[0], ids[1]);
    // The search starts at index 1 to pass over a leading minus sign: an id like -12-34 is
    // compared from -34 on. Equal tails show that the children did share a handle value, without
    // which different ids would prove little.
    EXPECT_EQ(ids[0].substr(ids[0].find('-', 1)), ids[1].substr(ids[1].find('-', 1))) << "not one handle value";
}

}  // namespace
