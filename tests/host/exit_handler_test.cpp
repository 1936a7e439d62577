// The driver's state and a host's exit handlers: a handler that the host set
// before it loaded the driver runs after the driver's objects are gone, and
// what it calls then must touch none of them. Under valgrind where it is
// installed (and not in a sanitizer's build, which reports such a touch
// itself), any touch of freed memory fails the run.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

using namespace testing_support;

struct HostRun {
    int exitCode = -1;
    std::string output;
};

HostRun runHost(const std::string& prefix, const TempFolder& folder) {
    const std::string command = "cd '" + folder.path() + "' && FERRANDEL_DATA_DIR='" + folder.file("data") +
                                "' ZEV_REGISTRY_FILE='" + folder.file("registry.ini") + "' " + prefix + " '" +
                                FERRANDEL_EXIT_HOST_PATH + "' '" + FERRANDEL_LIBRARY_PATH + "' 'Exit Handler' 2>&1";
    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[512];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, got);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(ExitHandler, ADisconnectFromAnExitHandlerSetBeforeTheLoadTouchesNothingFreed) {
    TempFolder folder;
    writeFile(folder.file("registry.ini"), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\nloglevel=1\n");
    const bool valgrind = !FERRANDEL_SANITIZED && std::system("command -v valgrind >/dev/null 2>&1") == 0;
    const std::string prefix = valgrind ? "valgrind --quiet --error-exitcode=99 --leak-check=no" : "";
    for (int run = 0; run < (valgrind ? 1 : 5); ++run) {
        HostRun host = runHost(prefix, folder);
        EXPECT_EQ(0, host.exitCode) << host.output;
        EXPECT_EQ("connect=0 update=0\nlate disconnect=0\n", host.output);
    }
    EXPECT_EQ("__reader__=" + folder.file("data") + "/Exit Handler.bin\nobj=0102\n#end\n",
              readFile(folder.file("data") + "/Exit Handler.bin"));
}

}  // namespace
