// A file held open keeps its identity: a file saved after it, even with the
// same bytes in the same moment, never shows the version it had.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_version.h"
#include "platform/held_file.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FileResult;
using platform::FileVersion;
using platform::HeldFile;
using testing_support::TempFolder;

// Windows: the held file keeps no handle (a held file could not be
// replaced), and a rename does not replace there.
#if !defined(_WIN32)
// Saves as a writer makes them, renaming a new file over the old one, but
// without the flush to disk, so that many fall into one tick of the clock.
void saveQuickly(const std::string& path, const std::string& content) {
    const std::string staged = path + ".new";
    testing_support::writeFile(staged, content);
    ASSERT_EQ(0, std::rename(staged.c_str(), path.c_str()));
}

TEST(HeldFile, NoLaterSaveLooksLikeTheFileHeld) {
    TempFolder folder;
    const std::string path = folder.file("t.bin");
    saveQuickly(path, "a=1\n#end\n");
    // ext4 hands a removed file's inode to the next new file at once (here,
    // every second save), and where its times are coarse (a clock tick of a
    // few milliseconds, on kernels before fine-grained times) the second
    // save can show the first one's whole version, unless the first is held.
    for (int round = 0; round < 200; ++round) {
        HeldFile held;
        ASSERT_EQ(FileResult::Ok, held.hold(path.c_str()));
        FileVersion now;
        ASSERT_EQ(FileResult::Ok, platform::readFileVersion(path.c_str(), now));
        ASSERT_EQ(held.version(), now) << "the held version is the file's";
        for (int save = 0; save < 2; ++save) {
            saveQuickly(path, "a=1\n#end\n");
            ASSERT_EQ(FileResult::Ok, platform::readFileVersion(path.c_str(), now));
            ASSERT_NE(held.version(), now) << "round " << round << ", save " << save;
        }
    }
}
#endif

TEST(HeldFile, AMissingFileIsNotFoundAndNothingIsHeld) {
    TempFolder folder;
    HeldFile held;
    EXPECT_EQ(FileResult::NotFound, held.hold(folder.file("t.bin").c_str()));
    EXPECT_FALSE(held.held());
}

}  // namespace
