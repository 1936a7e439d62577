/*
 * Runs roles in forked children: startChild forks, the child does its role and exits with the
 * result, and the parent keeps the pid in a RunningChild until wait() collects the exit code.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/pkcs11/child_run.h"
#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {

struct RunningChild::Process {
    pid_t pid = -1;  // -1 once waited for
};

RunningChild::RunningChild(std::unique_ptr<Process> process) : process_(std::move(process)) {}
// A move leaves process_ null, so the destructor tests the pointer before the pid.
RunningChild::RunningChild(RunningChild&&) noexcept = default;

RunningChild startChild(const char* role, const std::vector<std::string>& arguments) {
    auto process = std::make_unique<RunningChild::Process>();
    ChildRole work = childRole(role);
    if (work != nullptr) {
        // A failed fork leaves -1 here, and wait() then gives 98 as for an unknown role.
        process->pid = fork();
        if (process->pid == 0) {
            // _exit keeps the child from returning into the parent's test run or flushing its
            // inherited output buffers.
            _exit(work(childUserSession(), arguments));
        }
    }
    return RunningChild(std::move(process));
}

RunningChild::~RunningChild() {
    if (process_ && process_->pid > 0) {
        kill();
        wait();
    }
}

void RunningChild::kill() {
    if (process_->pid > 0) {  // never -1 or 0: those would name other processes
        ::kill(process_->pid, SIGKILL);
    }
}

int RunningChild::wait() {
    if (process_->pid <= 0) {
        return 98;  // no such role, or waited for already
    }
    int status = 0;
    waitpid(process_->pid, &status, 0);
    process_->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}  // namespace pkcs11_testing
