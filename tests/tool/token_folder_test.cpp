// A token folder or token file that cannot be used: every command that
// reaches the card, `list` included, fails with one message that says what
// is wrong and how to name another folder, and makes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/tool/tool_card.h"

namespace tool_tests {
namespace {

using testing_support::fileExists;
using testing_support::writeFile;

// The tests append this to the expected failure, so each message has to end its reason with the
// way out.
constexpr const char* kHint = "; choose another folder with --data-dir or FERRANDEL_DATA_DIR";
constexpr const char* kDefaultFolder = "/var/lib/ferrandel";

// Root passes every permission check, so as root the tool runs as an
// unprivileged user instead, one that owns nothing here.
class ToolTokenFolder : public ToolCard {
protected:
    void SetUp() override {
        if (geteuid() == 0) {
            userId = kUnprivileged;
            // Search permission alone lets the unprivileged user reach the prepared folders by
            // name, but not make anything beside them.
            ASSERT_EQ(0, chmod(folder_.path().c_str(), 0711));
        }
    }

    // The tool as that user, with the folder named by `setting`: "--data-dir
    // FOLDER", "FERRANDEL_DATA_DIR FOLDER", or nothing for the default.
    ProcessRun asUser(const std::string& subcommand, const std::vector<std::string>& setting) {
        ProcessOptions options = baseOptions();
        options.userId = userId;
        // Every subcommand gets the same two lines, first the PIN and then the PUK, so the callers
        // need not know which of them it reads.
        options.input = kPin + "\n" + kPuk + "\n";
        std::vector<std::string> arguments{"--driver", FERRANDEL_LIBRARY_PATH, "--pin-stdin"};
        // The option goes on the command line ahead of the subcommand, while any other pair
        // becomes an environment variable of the child. With an empty setting neither is added.
        if (setting.size() == 2 && setting[0] == "--data-dir") {
            arguments.insert(arguments.end(), setting.begin(), setting.end());
        } else if (setting.size() == 2) {
            options.environment[setting[0]] = setting[1];
        }
        arguments.push_back(subcommand);
        ProcessRun run = bareTool(arguments, options);
        // 125 means that the switch of user failed, 127 that the program could not be executed, as
        // happens when the build folder is closed to that user.
        if (run.exitCode == 125 || run.exitCode == 127) {
            // Only noted here, because GTEST_SKIP would return from this helper and not from the
            // test; the tests look at it after a run.
            skipped = "the tool cannot be run as an unprivileged user from where it was built";
        }
        return run;
    }

    static constexpr int kUnprivileged = 65534;
    // -1 keeps the present user, which is right when the tests do not run as root.
    int userId = -1;
    std::string skipped;
};

TEST_F(ToolTokenFolder, AFolderThatCannotBeMadeOrOpenedIsNamedWithTheWayOut) {
    const std::string top = folder_.path();
    // Nobody but root can make an entry in here: the owner may read and search, and others may do
    // nothing. The failure is thus the same whether the tool runs as the owner or as user 65534.
    ASSERT_EQ(0, mkdir((top + "/locked").c_str(), 0500));
    // Mode 0 makes a folder that exists but cannot be opened, even by its owner.
    ASSERT_EQ(0, mkdir((top + "/shut").c_str(), 0));
    writeFile(top + "/plain", "");
    // The link itself exists and its target does not, which the message has to tell apart from a
    // folder that is simply absent.
    ASSERT_EQ(0, symlink((top + "/gone").c_str(), (top + "/dangling").c_str()));
    struct Case {
        std::vector<std::string> setting;
        std::string words;
    };
    // The first two cases name the same folder, once by option and once by variable, and expect
    // the same words. The others differ in what stands in the way: an absent parent, a file in
    // place of a folder, a dangling link, a closed folder.
    const Case cases[] = {
        {{"--data-dir", top + "/locked/data"},
         "cannot make or open the token folder " + top + "/locked/data: permission denied"},
        {{"FERRANDEL_DATA_DIR", top + "/locked/data"},
         "cannot make or open the token folder " + top + "/locked/data: permission denied"},
        {{"--data-dir", top + "/no/such/data"},
         "cannot make or open the token folder " + top + "/no/such/data: " + top + "/no does not exist"},
        {{"--data-dir", top + "/plain/data"},
         "cannot make or open the token folder " + top + "/plain/data: " + top + "/plain is not a folder"},
        {{"--data-dir", top + "/dangling"},
         "the token folder " + top + "/dangling: it is a link to " + top + "/gone, which does not exist"},
        {{"--data-dir", top + "/shut"}, "cannot open the token folder " + top + "/shut: permission denied"},
    };
    for (const Case& failure : cases) {
        for (const char* subcommand : {"init", "list", "verify-pin"}) {
            SCOPED_TRACE(failure.setting[1] + " " + subcommand);
            ProcessRun run = asUser(subcommand, failure.setting);
            // Checked before the expectation, since a run that never reached the tool has no
            // message to compare.
            if (!skipped.empty()) GTEST_SKIP() << skipped;
            EXPECT_TRUE(failedWith(run, failure.words + kHint));
        }
    }
    // A refused command must leave nothing behind: not the folder, not an absent parent, and not
    // the target of the link.
    EXPECT_FALSE(fileExists(top + "/locked/data"));
    EXPECT_FALSE(fileExists(top + "/no"));
    EXPECT_FALSE(fileExists(top + "/gone"));
}

// A folder others may write to could get a token file of theirs in place of
// the user's: it is refused, with the folder and the change to make named.
TEST_F(ToolTokenFolder, AFolderOthersMayChangeIsRefusedWithTheChangeToMake) {
    const std::string top = folder_.path();
    struct Case {
        std::string folder;
        mode_t mode;
        int owner;  // -1: the test's own user
        std::string words;
    };
    // Write permission for the group alone is enough for a refusal: 0770 is expected to fail like
    // 0777, with the same command as the remedy.
    std::vector<Case> cases = {
        {top + "/open", 0777, -1, "'chmod go-w " + top + "/open'"},
        {top + "/group", 0770, -1, "'chmod go-w " + top + "/group'"},
    };
    // Giving a folder to another user takes root, so this case exists only in a root run.
    if (geteuid() == 0) {
        cases.push_back({top + "/theirs", 0700, 4321, "it belongs to user 4321"});
    }
    for (const Case& c : cases) {
        ASSERT_EQ(0, mkdir(c.folder.c_str(), 0700));
        // The umask trims the mode given to mkdir, turning 0777 into 0755 under the usual 022;
        // chmod sets it exactly.
        ASSERT_EQ(0, chmod(c.folder.c_str(), c.mode));
        if (c.owner >= 0) {
            ASSERT_EQ(0, chown(c.folder.c_str(), c.owner, c.owner));
        }
        for (const char* subcommand : {"init", "list"}) {
            SCOPED_TRACE(c.folder + " " + subcommand);
            ProcessRun run = asUser(subcommand, {"--data-dir", c.folder});
            if (!skipped.empty()) GTEST_SKIP() << skipped;
            EXPECT_NE(0, run.exitCode);
            // The start of the message and the remedy are looked for separately, so the wording
            // between them is left open.
            EXPECT_NE(std::string::npos, run.err.find("cannot make or open the token folder " + c.folder + ": "))
                << run.err;
            EXPECT_NE(std::string::npos, run.err.find(c.words)) << run.err;
        }
        EXPECT_FALSE(fileExists(c.folder + "/Virtual Smart Card Reader.bin")) << "a token was made in " << c.folder;
    }
}

TEST_F(ToolTokenFolder, WithoutRootTheDefaultFolderIsNamedWithTheWayOut) {
    // The user the tool will run as, which in a root run is not the user of the test.
    const uid_t user = userId >= 0 ? static_cast<uid_t>(userId) : getuid();
    struct stat info {};
    // The failure shows only if this user cannot enter the folder. A folder of mode 0755 skips the
    // test, while one of mode 0700 that belongs to root does not. If stat fails, the test goes on.
    if (stat(kDefaultFolder, &info) == 0 && (info.st_uid == user || (info.st_mode & S_IXOTH) != 0)) {
        GTEST_SKIP() << kDefaultFolder << " is open to this user: it cannot show the failure";
    }
    for (const char* subcommand : {"init", "list"}) {
        SCOPED_TRACE(subcommand);
        ProcessRun run = asUser(subcommand, {});
        if (!skipped.empty()) GTEST_SKIP() << skipped;
        // The expected text starts at "the token folder", the words that "cannot make or open" and
        // "cannot open" have in common.
        EXPECT_TRUE(failedWith(run, std::string("the token folder ") + kDefaultFolder + ": permission denied" + kHint));
    }
}

TEST_F(ToolTokenFolder, ListTellsAnUnusableTokenFromAnEmptyCard) {
    const std::string folder = dataFolder();
    // Made here and not by the tool, because in a root run the unprivileged user may not create
    // entries in the test's folder. It is then given to that user, as a folder of someone else's
    // is refused.
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    if (userId >= 0) {
        ASSERT_EQ(0, chown(folder.c_str(), userId, userId));
    }
    // This first list also leaves a token file behind, which the chmod below depends on.
    ProcessRun empty = asUser("list", {"--data-dir", folder});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(succeeded(empty));
    EXPECT_EQ("the card holds no objects\n", empty.out);

    // Mode 0 shuts out the file's owner as well, so the open fails in both kinds of run.
    ASSERT_EQ(0, chmod(tokenPath().c_str(), 0));
    EXPECT_TRUE(failedWith(asUser("list", {"--data-dir", folder}),
                           "cannot connect to the card in " + tokenPath() + ": access denied"));
    // The permissions are restored first, or the next list would again report denied access and
    // not the damaged content.
    ASSERT_EQ(0, chmod(tokenPath().c_str(), 0600));
    writeFile(tokenPath(), "[not a token\n");
    EXPECT_TRUE(failedWith(asUser("list", {"--data-dir", folder}),
                           "cannot connect to the card in " + tokenPath() + ": the token file is damaged"));
}

}  // namespace
}  // namespace tool_tests
