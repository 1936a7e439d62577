// Temporary files that writers killed mid-save left beside a token file.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "zev2.h"

namespace {

using testing_support::fileExists;
using testing_support::TempFolder;
using testing_support::writeFile;

void makeOld(const std::string& path) {
    ASSERT_TRUE(testing_support::makeOlder(path, 120)) << path;
}

TEST(SaveLeftovers, SaveRemovesItsTargetsStaleTemporariesOnly) {
    TempFolder folder;
    struct Case {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {"t.bin.tmp-Ab3dEf7h", true, true},    // left between naming and renaming
#if !defined(_WIN32)
        {"t.bin.tmp-Ab3dEf", true, true},      // left by a named write (mkstemp's 6 letters)
#endif
        {"t.bin.tmp-Xy9zXy9z", false, false},  // a writer may be renaming it right now
        {"t.bin.backup", true, false},         // the user's own files
        {"t.bin.tmp-Ab3dEf7hi", true, false},
        {"t.bin.tmp-Ab3d.f7h", true, false},
        {"u.bin.tmp-Ab3dEf7h", true, false},   // another token's
        {"xt.bin.tmp-Ab3dEf7h", true, false},
    };
    for (const Case& c : cases) {
        writeFile(folder.file(c.name), "__pin__=secret\n#end\n");
        if (c.old) makeOld(folder.file(c.name));
    }
    ASSERT_TRUE(std::filesystem::create_directory(folder.file("t.bin.tmp-Fo1derAb")));
    makeOld(folder.file("t.bin.tmp-Fo1derAb"));

    ZEVProperties map;
    map.putProperty("k", "v");
    ASSERT_EQ(ZEV_OK, map.save(folder.file("t.bin").c_str(), ""));
    for (const Case& c : cases) {
        EXPECT_EQ(!c.removed, fileExists(folder.file(c.name))) << c.name;
    }
    EXPECT_TRUE(fileExists(folder.file("t.bin.tmp-Fo1derAb")));
    EXPECT_TRUE(fileExists(folder.file("t.bin")));
}

}  // namespace
