// The cheap test of whether a file changed since it was last seen.
#include <gtest/gtest.h>

#include "platform/file_replace.h"
#include "platform/file_version.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FileResult;
using platform::FileVersion;
using testing_support::TempFolder;
using testing_support::writeFile;

FileVersion versionOf(const std::string& path) {
    FileVersion version;
    EXPECT_EQ(FileResult::Ok, platform::readFileVersion(path.c_str(), version)) << path;
    return version;
}

TEST(FileVersion, SameUntilTheFileIsReplacedOrWritten) {
    TempFolder folder;
    const std::string path = folder.file("t.bin");
    ASSERT_EQ(FileResult::Ok, platform::replaceFileAtomically(path.c_str(), "a=1\n#end\n"));
    const FileVersion first = versionOf(path);
    EXPECT_EQ(first, versionOf(path));
    EXPECT_EQ(9u, first.size);

    // The same bytes again, at once: only the file's identity tells.
    ASSERT_EQ(FileResult::Ok, platform::replaceFileAtomically(path.c_str(), "a=1\n#end\n"));
    const FileVersion replaced = versionOf(path);
    EXPECT_NE(first, replaced);
    EXPECT_NE(first.fileId, replaced.fileId);

    writeFile(path, "a=12\n#end\n");  // in place, by hand
    EXPECT_NE(replaced, versionOf(path));
}

TEST(FileVersion, MissingFileIsNotFound) {
    TempFolder folder;
    FileVersion version;
    EXPECT_EQ(FileResult::NotFound, platform::readFileVersion(folder.file("t.bin").c_str(), version));
}

}  // namespace
