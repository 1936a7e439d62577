// A disk that fills up in the middle of a save, at every byte of the new
// token file: the save reports it, and the previous file stays as it was.
#include <sys/stat.h>

#include <set>
#include <iostream>

#include <gtest/gtest.h>

#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"
#include "zev2.h"

namespace {

using namespace testing_support;

std::string hexRun(std::size_t bytes, unsigned first) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned byte = (first + i * 7) & 0xFF;
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

TEST(FullDisk, SaveCutAtEveryByteReportsAndKeepsThePreviousFile) {
    TempFolder folder;
    const ProbeEnvironment environment{folder.file("data"), folder.file("registry.ini"), folder.path()};
    const std::string reader = "Full Disk";
    const std::string path = environment.dataFolder + "/" + reader + ".bin";
    const std::string oldValue = hexRun(1000, 1), newValue = hexRun(1200, 2);

    ProbeRun setUp = runProbe(environment, {"connect", reader, "update", "obj", oldValue, "update", "other", "0102"});
    ASSERT_EQ("connect=0\nupdate=0\nupdate=0\n", setUp.output);
    const std::string before = readFile(path);

    // The size of the file the update would write.
    ZEVProperties after;
    ASSERT_EQ(ZEV_OK, after.load(path.c_str()));
    after.putProperty("obj", newValue.c_str());
    ASSERT_EQ(ZEV_OK, after.save(folder.file("after.bin").c_str(), ""));
    const std::size_t newSize = readFile(folder.file("after.bin")).size();

    // One process, one update for every size the disk may run out at.
    std::string expected = "connect=0\n";
    for (std::size_t room = 0; room < newSize; ++room) {
        expected += "room=" + std::to_string(room) + " update=" + std::to_string(ZEV_E_DISK_FULL) + "\n";
    }
    expected += "limit=0\nread=0 " + newValue + "\n";  // the change stays in the map
    ProbeRun full = runProbe(environment, {"connect", reader, "cut-saves", "obj", newValue,
                                           std::to_string(newSize), "read", "obj"});
    EXPECT_EQ(0, full.exitCode);
    ASSERT_EQ(expected, full.output);

    EXPECT_EQ(before, readFile(path));
    EXPECT_EQ((std::set<std::string>{reader + ".bin", reader + ".bin.lock"}), fileNamesIn(environment.dataFolder))
        << "a failed save left a file behind";
    ProbeRun later = runProbe(environment, {"connect", reader, "read", "obj", "read", "other"});
    EXPECT_EQ("connect=0\nread=0 " + oldValue + "\nread=0 0102\n", later.output);

    // With just the room the file needs, the save goes through.
    ProbeRun enough = runProbe(environment, {"connect", reader, "limit", std::to_string(newSize), "update",
                                             "obj", newValue, "limit", "none", "disconnect", "connect", reader,
                                             "read", "obj"});
    EXPECT_EQ("connect=0\nlimit=0\nupdate=0\nlimit=0\ndisconnect=0\nconnect=0\nread=0 " + newValue + "\n",
              enough.output);
    std::cout << "saves cut short by a full disk: " << newSize << ", at every byte of a " << newSize
              << "-byte token file; previous file byte for byte the same afterwards\n";
}

}  // namespace
