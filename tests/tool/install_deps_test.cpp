// scripts/install-deps as a newcomer meets it: as root it installs, as
// another user through sudo, and without sudo it names the packages and the
// command, and fails. apt-get and sudo are stand-ins that log their calls;
// dpkg-query is the machine's own, so only the package named here is missing.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/tool/tool_card.h"

namespace tool_tests {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

// The name is passed to the script as an argument, and the machine's own dpkg-query must not know
// it, or the script would find nothing to install.
constexpr const char* kMissing = "ferrandel-test-no-such-package";

// Takes the first folder that holds an executable of that name, so /usr/bin wins over /bin. An
// empty result means not found, and SetUp turns that into a failure naming the program.
std::string systemProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        std::string candidate = std::string(folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Each case runs a copy of the script with PATH set to one folder that SetUp fills, so what the
// script can find by name is decided here. The fakes append their calls to one log, and the cases
// compare it with the exact commands expected, in order.
class InstallDeps : public ToolCard {
protected:
    void SetUp() override {
        if (geteuid() == 0) {
            unprivileged = kUnprivileged;
            // Others get search permission only: the unprivileged user can reach the script, bin
            // and log by name but cannot list the folder or write in it.
            ASSERT_EQ(0, chmod(folder_.path().c_str(), 0711));
        }
        std::filesystem::copy_file(std::string(FERRANDEL_SOURCE_DIR) + "/scripts/install-deps", script());
        ASSERT_EQ(0, chmod(script().c_str(), 0755));
        // What the script may call, and nothing else: no sudo unless a case
        // puts one there.
        ASSERT_EQ(0, mkdir(bin().c_str(), 0755));
        // Links to the real programs, made one by one, because adding /usr/bin itself to PATH
        // would also bring in the real apt-get and sudo.
        for (const char* program : {"bash", "env", "dpkg-query", "grep", "id"}) {
            std::string real = systemProgram(program);
            ASSERT_NE("", real) << program;
            ASSERT_EQ(0, symlink(real.c_str(), (bin() + "/" + program).c_str()));
        }
        fake("apt-get", "echo \"apt-get $*\" >>" + log());
        writeFile(log(), "");
        // Under root this file belongs to root, yet the fakes append to it as the unprivileged
        // user, so everyone needs write permission.
        ASSERT_EQ(0, chmod(log().c_str(), 0666));
    }

    std::string script() const { return path("install-deps"); }
    std::string bin() const { return path("bin"); }
    std::string log() const { return path("calls"); }

    // The interpreter is named by its full path, so a fake starts although bin holds no sh.
    void fake(const std::string& program, const std::string& body) const {
        std::string file = bin() + "/" + program;
        writeFile(file, "#!/bin/sh\n" + body + "\n");
        ASSERT_EQ(0, chmod(file.c_str(), 0755));
    }

    ProcessRun run(const std::vector<std::string>& packages, int userId) const {
        ProcessOptions options = baseOptions();
        // Replaces the whole search path; the script itself is started by its full path and needs
        // no lookup.
        options.environment["PATH"] = bin();
        options.userId = userId;
        std::vector<std::string> command{script()};
        command.insert(command.end(), packages.begin(), packages.end());
        return runProcess(command, options);
    }

    static constexpr int kUnprivileged = 65534;
    int unprivileged = -1;  // the user for runs without root: this one, or nobody for root
};

TEST_F(InstallDeps, WithoutRootOrSudoItNamesThePackagesAndTheCommand) {
    // For a root test run this switches to user 65534; otherwise the value is -1 and the present
    // user, already without root, is kept.
    ProcessRun present = run({}, unprivileged);
    EXPECT_EQ(0, present.exitCode) << present.err;
    EXPECT_EQ("", present.out + present.err) << "nothing to say when every package is there";

    ProcessRun missing = run({kMissing}, unprivileged);
    // 125 is the code runProcess gives when the switch of user failed, so the script never ran and
    // the checks below would mislead.
    ASSERT_NE(125, missing.exitCode) << "cannot run as an unprivileged user";
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_EQ("", missing.out);
    EXPECT_EQ(std::string("install-deps: not root and no sudo here: cannot install the missing Debian packages: ") +
                  kMissing + "\ninstall-deps: as root, run: apt-get update && apt-get install -y " + kMissing + "\n",
              missing.err);
    EXPECT_EQ("", readFile(log())) << "apt-get was called";
}

TEST_F(InstallDeps, WithSudoItInstallsThroughItAndAFailureIsNamed) {
    // Logs its arguments and then becomes the command, so each command run through it leaves a
    // sudo line followed by apt-get's own.
    fake("sudo", "echo \"sudo $*\" >>" + log() + "\nexec \"$@\"");
    ProcessRun run = this->run({kMissing}, unprivileged);
    EXPECT_EQ(0, run.exitCode) << run.err;
    // In the install, sudo logs the env prefix but apt-get does not: env consumes the assignment
    // and starts apt-get with the remaining arguments.
    EXPECT_EQ(std::string("sudo apt-get update -qq\napt-get update -qq\n") +
                  "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq " + kMissing + "\n" +
                  "apt-get install -y -qq " + kMissing + "\n",
              readFile(log()));

    // This sudo exits before running anything, as one does that cannot ask for a password.
    fake("sudo", "echo 'sudo: a password is required' >&2\nexit 1");
    ProcessRun refused = this->run({kMissing}, unprivileged);
    EXPECT_EQ(1, refused.exitCode);
    // Searched for rather than compared whole, because sudo's own complaint is on standard error
    // too.
    EXPECT_NE(std::string::npos,
              refused.err.find(std::string("apt-get update failed: cannot install the missing Debian packages: ") +
                               kMissing + "\ninstall-deps: as root, run: apt-get update && apt-get install -y " +
                               kMissing + "\n"))
        << refused.err;
}

TEST_F(InstallDeps, AsRootItInstallsWithoutSudo) {
    if (geteuid() != 0) GTEST_SKIP() << "only a run as root shows the install as root";
    // User -1 means no switch, so the script keeps root.
    ProcessRun run = this->run({kMissing}, -1);
    EXPECT_EQ(0, run.exitCode) << run.err;
    // With no sudo in bin, the log must hold the two apt-get calls alone.
    EXPECT_EQ(std::string("apt-get update -qq\napt-get install -y -qq ") + kMissing + "\n", readFile(log()));
}

}  // namespace
}  // namespace tool_tests
