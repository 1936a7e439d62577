// A second program on the card: a child process that initialises the module
// anew, logs the user in and runs one role, a named function of this test
// program. On POSIX the child is a fork; on Windows this program started
// again (Windows has no fork), told the role on its command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace pkcs11_testing {

// A role's work on the child's logged-in session; its result is the
// child's exit code.
using ChildRole = int (*)(CK_SESSION_HANDLE session, const std::vector<std::string>& arguments);

// Names a role, at static initialisation, so that a started child finds it.
struct ChildRoleName {
    ChildRoleName(const char* name, ChildRole role);
};

// A child started and left running, to be killed at any moment; killed
// and waited for when it goes.
class RunningChild {
public:
    struct Process;
    explicit RunningChild(std::unique_ptr<Process> process);
    ~RunningChild();
    RunningChild(RunningChild&&) noexcept;

    // Ends it at once, wherever it is (SIGKILL, TerminateProcess).
    void kill();
    // Its exit code; 10 when it could not log in, 99 when it did not exit
    // normally.
    int wait();

private:
    std::unique_ptr<Process> process_;
};

RunningChild startChild(const char* role, const std::vector<std::string>& arguments);

// Runs the role in a child to its end: its exit code, as wait() gives it.
int runChild(const char* role, const std::vector<std::string>& arguments);

// For main: whether this process was started as a child; it then has run
// its role, and `code` is its exit code.
bool runAsChild(int argc, char** argv, int& code);

// How runChild starts this program again for a role.
inline constexpr const char* kChildOption = "--pkcs11-child";

// The role of that name; null when there is none.
ChildRole childRole(const std::string& name);

}  // namespace pkcs11_testing
