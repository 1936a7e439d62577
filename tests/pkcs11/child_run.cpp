#include <sys/wait.h>
#include <unistd.h>

#include "tests/pkcs11/child_run.h"
#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {

int runChild(const char* role, const std::vector<std::string>& arguments) {
    ChildRole work = childRole(role);
    if (work == nullptr) {
        return 98;
    }
    pid_t child = fork();
    if (child == 0) {
        _exit(work(childUserSession(), arguments));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}  // namespace pkcs11_testing
