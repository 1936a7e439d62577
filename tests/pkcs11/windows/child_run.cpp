// The child is this test program started again through the tool tests'
// Windows process runner, with the role on its command line.
#include <windows.h>

#include <cstdio>

#include "tests/pkcs11/child_run.h"
#include "tests/pkcs11/module_under_test.h"
#include "tests/tool/process_run.h"

namespace pkcs11_testing {

int runChild(const char* role, const std::vector<std::string>& arguments) {
    char self[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 97;
    }
    std::vector<std::string> command{self, kChildOption, role};
    command.insert(command.end(), arguments.begin(), arguments.end());
    tool_tests::ProcessOptions options;
    options.workingFolder = testFolder().path();
    tool_tests::ProcessRun run = tool_tests::runProcess(command, options);
    if (!run.err.empty()) {
        std::fprintf(stderr, "child %s: %s", role, run.err.c_str());
    }
    return run.exitCode < 0 ? 99 : run.exitCode;
}

}  // namespace pkcs11_testing
