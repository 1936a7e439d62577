// Token folders and token files that cannot be used as they should: clear
// status codes, nothing overwritten, no crash and no hang.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"
#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace testing_support;

// How the platform layer reports a failing folder look-up.
int32_t folderStatus(int error) {
    return static_cast<int32_t>(0x80070000u | static_cast<uint32_t>(error));
}

class DataFolderSetting {
public:
    explicit DataFolderSetting(const std::string& folder) : saved_(getenv("FERRANDEL_DATA_DIR")) {
        setenv("FERRANDEL_DATA_DIR", folder.c_str(), 1);
    }
    ~DataFolderSetting() { setenv("FERRANDEL_DATA_DIR", saved_.c_str(), 1); }

private:
    std::string saved_;
};

class UnusableToken : public ::testing::Test {
protected:
    void SetUp() override {
        host.disconnect()(nullptr);
        mkdir(host.dataFolder().c_str(), 0700);
    }
    void TearDown() override { host.disconnect()(nullptr); }

    // Connect, guarded: a connect that hangs fails the test instead.
    int32_t connect(const char* reader, CardHandle& handle) {
        auto result = std::async(std::launch::async, [&] { return host.connect()(reader, &handle); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "Connect hangs";
            std::_Exit(1);  // the hanging thread cannot be ended otherwise
        }
        return result.get();
    }

    DriverHost& host = DriverHost::instance();
};

TEST_F(UnusableToken, TokenFileThatIsNoRegularFileIsRefusedUntouched) {
    struct Case {
        const char* reader;
        std::function<void(const std::string&)> make;
        int32_t status;
    } cases[] = {
        {"Folder", [](const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0700)); }, ZEV_E_ACCESS_DENIED},
        {"Fifo", [](const std::string& path) { ASSERT_EQ(0, mkfifo(path.c_str(), 0600)); }, ZEV_E_ACCESS_DENIED},
        {"Device", [](const std::string& path) { ASSERT_EQ(0, symlink("/dev/zero", path.c_str())); },
         ZEV_E_ACCESS_DENIED},
        {"Link Loop", [](const std::string& path) { ASSERT_EQ(0, symlink(path.c_str(), path.c_str())); },
         ZEV_E_BAD_PATHNAME},
        {"Sparse", [](const std::string& path) {
             writeFile(path, "");
             ASSERT_EQ(0, truncate(path.c_str(), off_t{1} << 40));
         }, ZEV_E_INVALID_DATA},
    };
    CardHandle card = host.connectFresh("Kept");
    ASSERT_EQ(VSC_OK, host.updateObject()(card, "obj", 0, bytesOf("01")));
    for (const Case& c : cases) {
        const std::string path = host.tokenPath(c.reader);
        c.make(path);
        struct stat before {};
        ASSERT_EQ(0, lstat(path.c_str(), &before));
        CardHandle untouched = nullptr;
        EXPECT_EQ(c.status, connect(c.reader, untouched)) << c.reader;
        EXPECT_EQ(nullptr, untouched) << c.reader;
        struct stat after {};
        ASSERT_EQ(0, lstat(path.c_str(), &after));
        EXPECT_EQ(before.st_mode, after.st_mode) << c.reader;
        EXPECT_EQ(before.st_ino, after.st_ino) << c.reader;
        EXPECT_EQ(before.st_size, after.st_size) << c.reader;
    }
    // The token connected before is still the one in use.
    EXPECT_EQ(VSC_OK, host.updateObject()(card, "obj", 0, bytesOf("02")));
    EXPECT_EQ("__reader__=" + host.tokenPath("Kept") + "\nobj=02\n#end\n", readFile(host.tokenPath("Kept")));
}

TEST_F(UnusableToken, DataFolderBehindALink) {
    const std::string root = host.root();
    ASSERT_EQ(0, symlink((root + "/nowhere").c_str(), (root + "/dangling").c_str()));
    writeFile(root + "/plain", "");
    ASSERT_EQ(0, symlink((root + "/plain").c_str(), (root + "/to-file").c_str()));
    ASSERT_EQ(0, mkdir((root + "/real").c_str(), 0700));
    ASSERT_EQ(0, symlink((root + "/real").c_str(), (root + "/to-folder").c_str()));
    ASSERT_EQ(0, symlink((root + "/loop").c_str(), (root + "/loop").c_str()));

    const std::pair<const char*, int32_t> cases[] = {
        {"/dangling", folderStatus(ENOENT)},
        {"/to-file", folderStatus(ENOTDIR)},
        {"/loop", folderStatus(ELOOP)},
        {"/to-folder", VSC_OK},
    };
    for (const auto& [link, status] : cases) {
        DataFolderSetting setting(root + link);
        CardHandle handle = nullptr;
        EXPECT_EQ(status, connect("Linked", handle)) << link;
        EXPECT_EQ(status == VSC_OK, handle != nullptr) << link;
    }
    EXPECT_FALSE(fileExists(root + "/nowhere")) << "a link to nothing was followed to make a folder";
    EXPECT_TRUE(fileExists(root + "/real/Linked.bin"));
}

// A token folder the process may not write to. Root passes every permission
// check, so as root the probe runs as an unprivileged user instead.
class UnwritableFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ProbeRun made = runProbe(environment, {"connect", kReader, "update", "obj", "01"});
        ASSERT_EQ("connect=0\nupdate=0\n", made.output);
        if (geteuid() == 0) {
            environment.userId = kUnprivileged;
            ASSERT_EQ(0, chmod(folder.path().c_str(), 0711));
            ASSERT_EQ(0, chown(environment.dataFolder.c_str(), kUnprivileged, kUnprivileged));
            ASSERT_EQ(0, chown(tokenPath().c_str(), kUnprivileged, kUnprivileged));
        }
        ASSERT_EQ(0, chmod(environment.dataFolder.c_str(), 0500));
        before = readFile(tokenPath());
    }

    ProbeRun run(const std::vector<std::string>& commands) {
        ProbeRun result = runProbe(environment, commands);
        if (result.exitCode == 125) {
            skipped = "cannot run the probe as an unprivileged user";
        } else if (result.exitCode == 127) {
            skipped = "the probe cannot be run by an unprivileged user from where it was built";
        }
        return result;
    }

    std::string tokenPath(const std::string& reader = kReader) const {
        return environment.dataFolder + "/" + reader + ".bin";
    }

    int filesInFolder() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(environment.dataFolder)) {
            (void)entry;
            ++count;
        }
        return count;
    }

    static constexpr const char* kReader = "Read Only";
    static constexpr int kUnprivileged = 65534;
    TempFolder folder;
    ProbeEnvironment environment{folder.file("data"), folder.file("registry.ini"), folder.path()};
    std::string before;
    std::string skipped;
};

TEST_F(UnwritableFolder, TokenLoadsAndEverySaveReportsAccessDenied) {
    ProbeRun result = run({"connect", kReader, "read", "obj", "update", "obj", "02", "read", "obj", "delete", "obj",
                           "add", "03", "x#y", "disconnect", "connect", "Brand New", "update", "a", "01"});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    // Connect's own save is not reported; the later ones are, and the
    // changes stay in the map.
    EXPECT_EQ("connect=0\nread=0 01\nupdate=5\nread=0 02\ndelete=5\nadd=5 x#y\ndisconnect=0\nconnect=0\nupdate=5\n",
              result.output);
    EXPECT_EQ(before, readFile(tokenPath()));
    EXPECT_EQ(1, filesInFolder()) << "nothing may be left in the folder";
}

TEST_F(UnwritableFolder, UnreadableTokenFileIsAccessDeniedAndKept) {
    ASSERT_EQ(0, chmod(tokenPath().c_str(), 0200));
    ProbeRun result = run({"connect", kReader, "read", "obj"});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ("connect=5\nread=0 \n", result.output);
    // Still the same file: a save would have put an owner-readable one in
    // its place. Readable again, its bytes can be compared.
    struct stat info {};
    ASSERT_EQ(0, stat(tokenPath().c_str(), &info));
    EXPECT_EQ(0200u, info.st_mode & 07777);
    ASSERT_EQ(0, chmod(tokenPath().c_str(), 0600));
    EXPECT_EQ(before, readFile(tokenPath()));
}

}  // namespace
