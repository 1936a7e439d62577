// Token folders and token files that cannot be used as they should: clear
// status codes, nothing overwritten, no crash and no hang.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <set>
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
         ZEV_E_ACCESS_DENIED},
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

// A token folder the process may not list or may not write to. Root passes
// every permission check, so as root the probe runs as an unprivileged user
// instead.
class LimitedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ProbeRun made = runProbe(environment, {"connect", kReader, "update", "obj", "01"});
        ASSERT_EQ("connect=0\nupdate=0\n", made.output);
        if (geteuid() == 0) {
            environment.userId = kUnprivileged;
            ASSERT_EQ(0, chmod(folder.path().c_str(), 0711));
            for (const std::string& path : {environment.dataFolder, tokenPath(), lockPath()}) {
                ASSERT_EQ(0, chown(path.c_str(), kUnprivileged, kUnprivileged)) << path;
            }
        }
        before = readFile(tokenPath());
    }

    void limitFolder(mode_t mode) { ASSERT_EQ(0, chmod(environment.dataFolder.c_str(), mode)); }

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
    std::string lockPath() const { return tokenPath() + ".lock"; }

    static constexpr const char* kReader = "Read Only";
    static constexpr int kUnprivileged = 65534;
    TempFolder folder;
    ProbeEnvironment environment{folder.file("data"), folder.file("registry.ini"), folder.path()};
    std::string before;
    std::string skipped;
};

using UnwritableFolder = LimitedFolder;

// With the token's lock file kept from before, the lock is taken and the
// save fails; without it, the lock file cannot be made, and the change
// fails the same way, at once.
TEST_F(UnwritableFolder, TokenLoadsAndEverySaveReportsAccessDenied) {
    for (bool lockFileKept : {true, false}) {
        SCOPED_TRACE(lockFileKept ? "lock file kept" : "no lock file");
        if (!lockFileKept) {
            ASSERT_EQ(0, chmod(environment.dataFolder.c_str(), 0700));
            ASSERT_EQ(0, unlink(lockPath().c_str()));
        }
        limitFolder(0500);
        ProbeRun result = run({"connect", kReader, "read", "obj", "update", "obj", "02", "read", "obj", "delete",
                               "obj", "add", "03", "x#y", "disconnect", "connect", "Brand New", "update", "a", "01"});
        if (!skipped.empty()) GTEST_SKIP() << skipped;
        // Connect's own save is not reported; the later ones are, and the
        // changes stay in the map.
        EXPECT_EQ(
            "connect=0\nread=0 01\nupdate=5\nread=0 02\ndelete=5\nadd=5 x#y\ndisconnect=0\nconnect=0\nupdate=5\n",
            result.output);
        EXPECT_EQ(before, readFile(tokenPath()));
        std::set<std::string> expected = {std::string(kReader) + ".bin"};
        if (lockFileKept) expected.insert(std::string(kReader) + ".bin.lock");
        EXPECT_EQ(expected, fileNamesIn(environment.dataFolder)) << "nothing may be left in the folder";
    }
}

// A folder that may be written to and entered but not listed holds a token
// all the same.
TEST_F(LimitedFolder, FolderThatCannotBeListedTakesSavesAndNewTokens) {
    limitFolder(0300);
    ProbeRun result = run({"connect", kReader, "update", "obj", "02", "disconnect", "connect", "Brand New",
                           "update", "a", "01"});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ("connect=0\nupdate=0\ndisconnect=0\nconnect=0\nupdate=0\n", result.output);
    limitFolder(0700);
    EXPECT_EQ("__reader__=" + tokenPath() + "\nobj=02\n#end\n", readFile(tokenPath()));
    EXPECT_EQ("__reader__=" + tokenPath("Brand New") + "\na=01\n#end\n", readFile(tokenPath("Brand New")));
}

TEST_F(UnwritableFolder, UnreadableTokenFileIsAccessDeniedAndKept) {
    limitFolder(0500);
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

namespace {

// Files that a link planted in the token folder or the current folder
// names: another user's, or a victim the link's maker wants overwritten.
class PlantedLinks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, mkdir(environment.dataFolder.c_str(), 0700));
        ASSERT_EQ(0, mkdir(victims.c_str(), 0700));
        writeFile(folder.file("registry.ini"), "");
    }

    // A victim file with its own content, and a link to it at `linkPath`.
    std::string plantLink(const std::string& linkPath, const std::string& victimName, const std::string& content) {
        const std::string victim = victims + "/" + victimName;
        writeFile(victim, content);
        EXPECT_EQ(0, symlink(victim.c_str(), linkPath.c_str())) << linkPath;
        return victim;
    }

    std::string tokenPath(const std::string& reader) const { return environment.dataFolder + "/" + reader + ".bin"; }

    TempFolder folder;
    std::string victims = folder.file("victims");
    ProbeEnvironment environment{folder.file("data"), folder.file("registry.ini"), folder.path()};
};

// Every change of the token goes through its lock file; none may write
// through a link there, nor make the file a dangling link names.
TEST_F(PlantedLinks, ALockFileLinkFailsEveryChangeAndLeavesItsTargetAlone) {
    const std::string victim = plantLink(tokenPath("Locked") + ".lock", "lock-victim", "the victim's own bytes\n");
    ProbeRun run = runProbe(environment, {"connect", "Locked", "update", "obj", "01", "delete", "obj", "add", "02", "x#y"});
    EXPECT_EQ("connect=0\nupdate=5\ndelete=5\nadd=5 x#y\n", run.output);
    EXPECT_EQ("the victim's own bytes\n", readFile(victim));
    EXPECT_FALSE(fileExists(tokenPath("Locked"))) << "a change was saved without the token's lock";

    const std::string nowhere = victims + "/made-through-a-link";
    ASSERT_EQ(0, symlink(nowhere.c_str(), (tokenPath("Dangling") + ".lock").c_str()));
    run = runProbe(environment, {"connect", "Dangling", "update", "obj", "01"});
    EXPECT_EQ("connect=0\nupdate=5\n", run.output);
    EXPECT_FALSE(fileExists(nowhere)) << "a dangling lock file link made the file it names";
}

// A token file that is a link: another card's file, read through it, would
// hand out that card's objects.
TEST_F(PlantedLinks, ATokenFileLinkIsRefusedAndItsTargetKept) {
    const std::string otherCard = "__reader__=" + victims + "/other.bin\nsecret=C0FFEE\n#end\n";
    const std::string victim = plantLink(tokenPath("Linked"), "other.bin", otherCard);
    ProbeRun run = runProbe(environment, {"connect", "Linked", "read", "secret"});
    EXPECT_EQ("connect=5\nread=0 \n", run.output);
    EXPECT_EQ(otherCard, readFile(victim));
    struct stat info {};
    ASSERT_EQ(0, lstat(tokenPath("Linked").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link itself is left as it was";
}

// The trace log, "ferrandel.log" in the current folder unless the registry
// names another: a link there is not written through, and the driver works
// on without its log.
TEST_F(PlantedLinks, ALogFileLinkIsNotWrittenThrough) {
    writeFile(folder.file("registry.ini"), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\nloglevel=1\n");
    const std::string victim = plantLink(folder.file("ferrandel.log"), "log-victim", "the victim's own bytes\n");
    ProbeRun run = runProbe(environment, {"connect", "Traced", "update", "obj", "01", "read", "obj"});
    EXPECT_EQ("connect=0\nupdate=0\nread=0 01\n", run.output);
    EXPECT_EQ("the victim's own bytes\n", readFile(victim));
}

// What a killed writer's leftovers look like, as a link: the sweep after a
// save removes leftovers and never follows a link to do it.
TEST_F(PlantedLinks, TheSweepOfLeftoversNeverFollowsALink) {
    const std::string leftover = tokenPath("Swept") + ".tmp-abcdefgh";
    const std::string victim = plantLink(leftover, "sweep-victim", "the victim's own bytes\n");
    ASSERT_TRUE(makeOlder(victim, 3600));
    ProbeRun run = runProbe(environment, {"connect", "Swept", "update", "obj", "01"});
    EXPECT_EQ("connect=0\nupdate=0\n", run.output);
    EXPECT_EQ("the victim's own bytes\n", readFile(victim));
    EXPECT_TRUE(fileExists(victim));
}

}  // namespace
