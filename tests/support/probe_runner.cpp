#include "tests/support/probe_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testing_support {

ProbeRun runProbe(const ProbeEnvironment& environment, const std::vector<std::string>& commands) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        setenv("FERRANDEL_DATA_DIR", environment.dataFolder.c_str(), 1);
        setenv("ZEV_REGISTRY_FILE", environment.registryFile.c_str(), 1);
        if (chdir(environment.workingFolder.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> argv;
        std::string probe = FERRANDEL_PROBE_PATH;
        std::string library = FERRANDEL_LIBRARY_PATH;
        argv.push_back(probe.data());
        argv.push_back(library.data());
        std::vector<std::string> words(commands);
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execv(probe.c_str(), argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    ProbeRun run;
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace testing_support
