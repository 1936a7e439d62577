// The child is this test program started again through the tool tests'
// Windows process runner, with the role on its command line.
#include <windows.h>

#include <cstdio>
#include <optional>

#include "tests/pkcs11/child_run.h"
#include "tests/pkcs11/module_under_test.h"
#include "tests/tool/process_run.h"

namespace pkcs11_testing {

// Holds what kill() and wait() need; `started` is empty if no process was launched or once wait()
// has collected the result, and both check it first.
struct RunningChild::Process {
    std::string role;
    std::optional<tool_tests::StartedProcess> started;
};

RunningChild::RunningChild(std::unique_ptr<Process> process) : process_(std::move(process)) {}
// Defaulted here, where Process is a complete type; a moved-from RunningChild holds no Process, so
// neither kill() nor wait() may be called on it.
RunningChild::RunningChild(RunningChild&&) noexcept = default;

RunningChild startChild(const char* role, const std::vector<std::string>& arguments) {
    auto process = std::make_unique<RunningChild::Process>();
    process->role = role;
    char self[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    // Zero means the call failed, and a path cut to fit returns MAX_PATH itself; either way
    // nothing starts and wait() gives 98.
    if (length > 0 && length < MAX_PATH) {
        std::vector<std::string> command{self, kChildOption, role};
        command.insert(command.end(), arguments.begin(), arguments.end());
        tool_tests::ProcessOptions options;
        options.workingFolder = testFolder().path();
        process->started.emplace(tool_tests::startProcess(command, options));
    }
    return RunningChild(std::move(process));
}

RunningChild::~RunningChild() = default;  // a StartedProcess ends and waits for itself

void RunningChild::kill() {
    if (process_->started) {
        process_->started->end();
    }
}

int RunningChild::wait() {
    if (!process_->started) {
        return 98;
    }
    tool_tests::ProcessRun run = process_->started->wait();
    // Emptied so that a later kill() does nothing and a second wait() returns 98.
    process_->started.reset();
    if (!run.err.empty()) {
        std::fprintf(stderr, "child %s: %s", process_->role.c_str(), run.err.c_str());
    }
    // A role's own 0 or 1 passes through, while a negative or ended-process code becomes 99.
    return run.exitCode < 0 || run.exitCode == tool_tests::kEndedExitCode ? 99 : run.exitCode;
}

}  // namespace pkcs11_testing
