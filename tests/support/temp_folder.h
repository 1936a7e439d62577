// A temporary folder that is removed with everything in it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace testing_support {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    // The machine's token folder, where the driver keeps its token files on
    // Windows, as it was when the folder was made: what a test adds there is
    // removed with the folder.
    std::set<std::string> machineTokenFolderBefore_;
};

// The folder in which a driver run with this temporary folder keeps its
// token files: "data" inside it, named to the driver by FERRANDEL_DATA_DIR;
// on Windows the machine's all-users application-data folder, which no
// setting moves.
std::string tokenFolderIn(const TempFolder& folder);
// A reader's token file in a token folder, joined as the driver joins it.
std::string tokenFileIn(const std::string& tokenFolder, const std::string& readerName);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);
// The names of what a folder holds.
std::set<std::string> fileNamesIn(const std::string& folder);
// What tells a file from the one that had its name before: the inode's
// number, or the file index on Windows. 0 when there is no such file.
std::uint64_t fileIdentity(const std::string& path);
// Sets a file's or a folder's modification time that many seconds back;
// false when it cannot.
bool makeOlder(const std::string& path, int seconds);

}  // namespace testing_support
