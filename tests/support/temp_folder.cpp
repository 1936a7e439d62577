/*
 * Gives a test a folder of its own that vanishes with the object, along with the file helpers the
 * tests share. Where the driver's token folder is fixed for the machine, the constructor notes
 * what is in it and the destructor removes what has been added since. Elsewhere the token folder
 * lies inside the temporary one and goes with it. Clean-up ignores errors, as a destructor must
 * not throw.
 */
#include "tests/support/temp_folder.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/machine_token_folder.h"

namespace testing_support {
namespace {

// A folder that is missing or cannot be read gives an empty set, since a directory iterator that
// meets an error becomes the end iterator.
std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> entries;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator(folder, ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored)) {
        entries.insert(it->path().filename().string());
    }
    return entries;
}

}  // namespace

TempFolder::TempFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        base = "/tmp";
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        std::filesystem::path candidate = base / ("ferrandel-test-" + std::to_string(random()));
        // Returns false when the name is already taken, so a folder left by another run is not
        // adopted; the loop then draws a new number.
        if (std::filesystem::create_directory(candidate, error)) {
            // Leaves the folder to its owner alone. A probe run as another user can enter it only
            // if the test widens these rights.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            path_ = candidate.string();
        }
    }
    if (path_.empty()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    // Null on POSIX, where there is no such folder to compare.
    if (const char* machineFolder = machineTokenFolder()) {
        machineTokenFolderBefore_ = entriesOf(machineFolder);
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Tests take write rights away from folders; give them back to remove.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Rights are given back before the iterator steps into the folder, which it could not list
        // otherwise. Links are left out because permissions() follows them and would change a
        // folder elsewhere.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The walk visits only what lies below the folder, so the folder itself needs its own call.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
    if (const char* machineFolder = machineTokenFolder()) {
        for (const std::string& entry : entriesOf(machineFolder)) {
            // Entries that were there at construction stay, even if the test changed their
            // content.
            if (machineTokenFolderBefore_.count(entry) == 0) {
                std::filesystem::remove_all(std::filesystem::path(machineFolder) / entry, ignored);
            }
        }
    }
}

// Only names the folder: "data" is not created here.
std::string tokenFolderIn(const TempFolder& folder) {
    const char* machineFolder = machineTokenFolder();
    return machineFolder != nullptr ? std::string(machineFolder) : folder.file("data");
}

std::string tokenFileIn(const std::string& tokenFolder, const std::string& readerName) {
    return tokenFolder + kTokenPathSeparator + readerName + ".bin";
}

// Binary mode keeps line ends as they are on Windows too. A file that cannot be opened reads as
// empty, so a caller that must tell the two apart needs fileExists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    // Looks at the link itself, so a symbolic link whose target is gone still counts as existing.
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

bool makeOlder(const std::string& path, int seconds) {
#if defined(_WIN32)
    // Folders too, which the C runtime's utime cannot open.
    HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME now {};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{{now.dwLowDateTime, now.dwHighDateTime}};
    // A FILETIME counts steps of 100 nanoseconds, ten million to the second, so 60 seconds are
    // 600,000,000 ticks.
    ticks.QuadPart -= static_cast<ULONGLONG>(seconds) * 10'000'000ull;
    FILETIME then{ticks.LowPart, ticks.HighPart};
    // The null leaves the creation time alone; last access and last write are both set back.
    bool set = ::SetFileTime(file, nullptr, &then, &then) != 0;
    ::CloseHandle(file);
    return set;
#else
    // The two entries are the access time and the modification time, in that order.
    const timespec then[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), then, 0) == 0;
#endif
}

// Tells whether a path still names the same file: writing in place keeps the number, while
// renaming another file over it brings that file's number. Compare only files of one volume, and
// take 0 as "could not be read".
std::uint64_t fileIdentity(const std::string& path) {
#if defined(_WIN32)
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder as well as a file.
    HANDLE file = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info {};
    bool read = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    // The shift binds tighter than the |, so high 1 and low 2 give 0x100000002.
    return read ? static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow : 0;
#else
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
#endif
}

std::set<std::string> fileNamesIn(const std::string& folder) {
    std::set<std::string> names;
    // Unlike entriesOf, this throws when the folder cannot be opened, so a wrong path does not
    // pass for an empty folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace testing_support
