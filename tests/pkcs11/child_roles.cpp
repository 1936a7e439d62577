/*
 * Maps role names to functions, a table filled by ChildRoleName objects and read by childRole, and
 * lets a process started with the child option run one role in place of the tests.
 */
#include <map>

#include "tests/pkcs11/child_run.h"
#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

// A function-local static, so the map exists by the time a ChildRoleName in any source file adds
// to it during static initialisation.
std::map<std::string, ChildRole>& roles() {
    static std::map<std::string, ChildRole> named;
    return named;
}

}  // namespace

ChildRoleName::ChildRoleName(const char* name, ChildRole role) {
    roles()[name] = role;
}

int runChild(const char* role, const std::vector<std::string>& arguments) {
    return startChild(role, arguments).wait();
}

ChildRole childRole(const std::string& name) {
    auto found = roles().find(name);
    return found == roles().end() ? nullptr : found->second;
}

bool runAsChild(int argc, char** argv, int& code) {
    if (argc < 3 || std::string(argv[1]) != kChildOption) {
        return false;
    }
    ChildRole role = childRole(argv[2]);
    if (role == nullptr) {
        code = 98;
        return true;
    }
    joinParentsCard();
    code = role(childUserSession(), std::vector<std::string>(argv + 3, argv + argc));
    return true;
}

}  // namespace pkcs11_testing
