// Connecting a reader's token file, as the host library does.
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"

namespace {

using testing_support::bytesOf;
using testing_support::DriverHost;
using testing_support::fileExists;
using testing_support::hexOf;
using testing_support::readFile;
using testing_support::writeFile;

class Connection : public ::testing::Test {
protected:
    void SetUp() override { host.disconnect()(nullptr); }
    void TearDown() override { host.disconnect()(nullptr); }

    std::string read(CardHandle card, const char* id) {
        ZEVByteArray value;
        EXPECT_EQ(VSC_OK, host.readObject()(card, id, 0, value));
        return hexOf(value);
    }

    // The path as the token file holds it: backslashes, as in a Windows
    // path, are escaped.
    static std::string stored(const std::string& path) {
        std::string text;
        for (char c : path) {
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return text;
    }
    void makeDataFolder() {
        std::error_code ignored;
        std::filesystem::create_directories(host.dataFolder(), ignored);
    }

    DriverHost& host = DriverHost::instance();
};

// Windows: the token folder is the machine's; its place and security are
// checked in windows/.
#if !defined(_WIN32)
TEST_F(Connection, NewReaderGetsAFileHoldingOnlyItsOwnPath) {
    const std::string path = host.tokenPath("New Reader");
    CardHandle card = host.connectFresh("New Reader");
    EXPECT_NE(nullptr, card);
    EXPECT_EQ("__reader__=" + path + "\n#end\n", readFile(path));
    struct stat info {};
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    ASSERT_EQ(0, stat(host.dataFolder().c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);
}
#endif

TEST_F(Connection, ReconnectBringsBackEveryKeyAndTheHandleNeverChanges) {
    CardHandle first = host.connectFresh("Reconnect");
    ASSERT_EQ(VSC_OK, host.updateObject()(first, "obj", 0, bytesOf("0102")));
    ASSERT_EQ(VSC_OK, host.setObjectMapping()(first, bytesOf("CAFE")));
    EXPECT_EQ(VSC_OK, host.disconnect()(first));
    EXPECT_EQ("", read(first, "obj"));  // the map is empty after Disconnect

    CardHandle second = host.connectFresh("Reconnect");
    EXPECT_EQ(first, second);
    EXPECT_EQ("0102", read(second, "obj"));
    EXPECT_EQ("CAFE", read(second, "0"));
}

TEST_F(Connection, StoredPathIsReplacedByTheOneJustBuilt) {
    const std::string path = host.tokenPath("Moved");
    makeDataFolder();
    writeFile(path, "__reader__=/elsewhere/old.bin\nobj=AA\n#end\n");
    CardHandle card = host.connectFresh("Moved");
    EXPECT_EQ("AA", read(card, "obj"));
    EXPECT_EQ("__reader__=" + stored(path) + "\nobj=AA\n#end\n", readFile(path));
}

TEST_F(Connection, AnotherReaderNeverInheritsTheFormerTokensKeys) {
    CardHandle card = host.connectFresh("First Token");
    ASSERT_EQ(VSC_OK, host.updateObject()(card, "secret", 0, bytesOf("5EC2E7")));
    host.connectFresh("Second Token");  // no Disconnect in between
    EXPECT_EQ("", read(card, "secret"));
    EXPECT_EQ(std::string::npos, readFile(host.tokenPath("Second Token")).find("secret"));
}

TEST_F(Connection, UnfitReaderNamesAreRefusedAndChangeNothing) {
    CardHandle card = host.connectFresh("Kept");
    ASSERT_EQ(VSC_OK, host.updateObject()(card, "obj", 0, bytesOf("01")));
    const std::string longName(300, 'r');
    const char* refused[] = {"", ".", "..", "../escape", "a/b", "a\\b", "/etc/passwd", longName.c_str()};
    for (const char* name : refused) {
        CardHandle untouched = reinterpret_cast<CardHandle>(0x1234);
        EXPECT_EQ(VSC_E_BAD_ARGS, host.connect()(name, &untouched)) << name;
        EXPECT_EQ(reinterpret_cast<CardHandle>(0x1234), untouched) << name;
    }
    EXPECT_EQ("01", read(card, "obj"));
    EXPECT_FALSE(fileExists(host.dataFolder() + "/.bin"));
    EXPECT_FALSE(fileExists(host.root() + "/escape.bin"));
}

// FERRANDEL_DATA_DIR moves the token folder on POSIX only.
#if !defined(_WIN32)
// With a short data folder the path fits, but a name this long leaves no
// room for the temporary file a save writes beside the token file: refused
// up front rather than connected and then never saved.
TEST_F(Connection, NameWithNoRoomForTheSavesTemporaryFileIsRefused) {
    char shortFolder[] = "/tmp/fdXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(shortFolder));
    const std::string saved = getenv("FERRANDEL_DATA_DIR");
    setenv("FERRANDEL_DATA_DIR", shortFolder, 1);
    CardHandle card = nullptr;
    const int32_t tooLong = host.connect()(std::string(236, 'n').c_str(), &card);
    const int32_t longest = host.connect()(std::string(235, 'n').c_str(), &card);
    const int32_t saving = host.updateObject()(card, "obj", 0, bytesOf("01"));
    setenv("FERRANDEL_DATA_DIR", saved.c_str(), 1);
    std::filesystem::remove_all(shortFolder);
    EXPECT_EQ(VSC_E_BAD_ARGS, tooLong);
    EXPECT_EQ(VSC_OK, longest);
    EXPECT_EQ(VSC_OK, saving);
}
#endif

TEST_F(Connection, DamagedFileIsReportedAndLeftAsItWas) {
    const std::string path = host.tokenPath("Damaged");
    makeDataFolder();
    const std::string damaged = "__pin__=1234\nobj=AA\n";  // cut before its end line
    writeFile(path, damaged);
    CardHandle untouched = nullptr;
    EXPECT_EQ(ZEV_E_INVALID_DATA, host.connect()("Damaged", &untouched));
    EXPECT_EQ(nullptr, untouched);
    EXPECT_EQ(damaged, readFile(path));
    EXPECT_EQ("", read(untouched, "obj"));
}

TEST_F(Connection, SaveWithNoTokenConnectedWritesNothing) {
    EXPECT_NE(VSC_OK, host.updateObject()(nullptr, "obj", 0, bytesOf("01")));
    EXPECT_NE(VSC_OK, host.deleteObject()(nullptr, "obj"));
}

#if !defined(_WIN32)
TEST_F(Connection, FolderThatCannotBeMadeIsAFailingStatus) {
    // A plain file where the data folder's parent should be.
    writeFile(host.root() + "/not-a-folder", "");
    std::string saved = getenv("FERRANDEL_DATA_DIR");
    setenv("FERRANDEL_DATA_DIR", (host.root() + "/not-a-folder/data").c_str(), 1);
    CardHandle untouched = nullptr;
    int32_t result = host.connect()("Reader", &untouched);
    setenv("FERRANDEL_DATA_DIR", saved.c_str(), 1);
    EXPECT_LT(result, 0);
    EXPECT_EQ(nullptr, untouched);
}

}  // namespace

namespace {

// Saves fail with EFBIG while the limit holds; the signal that would end
// the process is ignored for the while.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_ {};
    sighandler_t previousHandler_;
};

TEST_F(Connection, FailedSaveReportsAndKeepsThePreviousFile) {
    CardHandle card = host.connectFresh("Full Disk");
    ASSERT_EQ(VSC_OK, host.updateObject()(card, "obj", 0, bytesOf("01")));
    const std::string before = readFile(host.tokenPath("Full Disk"));
    {
        FileSizeLimit limit(16);
        EXPECT_EQ(ZEV_E_DISK_FULL, host.updateObject()(card, "obj", 0, bytesOf("0202")));
        CardHandle again = nullptr;
        EXPECT_EQ(VSC_OK, host.connect()("Full Disk", &again));  // its own save is not reported
    }
    EXPECT_EQ(before, readFile(host.tokenPath("Full Disk")));
    EXPECT_EQ("01", read(card, "obj"));  // the reconnect loaded the file as it stands
}

#endif

}  // namespace
