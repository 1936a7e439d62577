/*
 * Forks a child that becomes the probe, with its standard output on a pipe that the parent reads.
 * Whatever is read gathers in seen_, which waiting for a line, peeking and finishing all share.
 * Finishing drains the pipe, reaps the child and resets both members, so that the destructor has
 * nothing left to do.
 */
#include "tests/support/probe_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace testing_support {
namespace {

// In the child: never returns.
[[noreturn]] void execProbe(const ProbeEnvironment& environment, const std::vector<std::string>& commands,
                            int output) {
    // The copy made by dup2 stays open across execv, while the pipe's own descriptors close there
    // because of O_CLOEXEC.
    dup2(output, STDOUT_FILENO);
    setenv("FERRANDEL_DATA_DIR", environment.dataFolder.c_str(), 1);
    setenv("ZEV_REGISTRY_FILE", environment.registryFile.c_str(), 1);
    if (chdir(environment.workingFolder.c_str()) != 0) {
        _exit(126);
    }
    if (environment.userId >= 0) {
        gid_t group = static_cast<gid_t>(environment.userId);
        // Groups go first: after setuid the process would no longer have the right to change them.
        // The exit codes 125, 126 and 127 tell which step failed.
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(static_cast<uid_t>(environment.userId)) != 0) {
            _exit(125);
        }
    }
    std::vector<char*> argv;
    std::string probe = FERRANDEL_PROBE_PATH;
    std::string library = FERRANDEL_LIBRARY_PATH;
    argv.push_back(probe.data());
    argv.push_back(library.data());
    // execv takes writable pointers, so the words are copied. argv points into the copies, which
    // must not be resized afterwards.
    std::vector<std::string> words(commands);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    execv(probe.c_str(), argv.data());
    _exit(127);
}

}  // namespace

RunningProbe::RunningProbe(const ProbeEnvironment& environment, const std::vector<std::string>& commands) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        execProbe(environment, commands, pipeEnds[1]);
    }
    // While the parent held a write end, reading would never meet the end of the output.
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
    if (pid_ < 0) {
        close(output_);
        output_ = -1;
    }
}

RunningProbe::~RunningProbe() {
    if (pid_ > 0) {
        kill();
        finish();
    }
}

void RunningProbe::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
}

bool RunningProbe::waitForLine(const std::string& prefix) {
    for (;;) {
        // Scans from the start, so a line read earlier still counts. An unfinished last line does
        // not match until its newline has come.
        for (std::size_t start = 0; start < seen_.size();) {
            std::size_t end = seen_.find('\n', start);
            if (end == std::string::npos) break;
            if (seen_.compare(start, prefix.size(), prefix) == 0) return true;
            start = end + 1;
        }
        char buffer[4096];
        ssize_t count = output_ >= 0 ? read(output_, buffer, sizeof buffer) : 0;
        if (count <= 0) return false;
        seen_.append(buffer, static_cast<std::size_t>(count));
    }
}

const std::string& RunningProbe::outputSoFar() {
    pollfd waiting{output_, POLLIN, 0};
    while (output_ >= 0 && poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0) {
        char buffer[4096];
        ssize_t count = read(output_, buffer, sizeof buffer);
        if (count <= 0) break;
        seen_.append(buffer, static_cast<std::size_t>(count));
    }
    return seen_;
}

ProbeRun RunningProbe::finish() {
    ProbeRun run;
    if (pid_ <= 0) {
        return run;
    }
    char buffer[4096];
    ssize_t count;
    // Drain before waiting: a child blocked on a full pipe would never exit.
    while (output_ >= 0 && (count = read(output_, buffer, sizeof buffer)) > 0) {
        seen_.append(buffer, static_cast<std::size_t>(count));
    }
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A death by signal is reported as a shell does: SIGKILL, 9, gives 137, which is
    // kKilledExitCode.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = std::move(seen_);
    return run;
}

ProbeRun runProbe(const ProbeEnvironment& environment, const std::vector<std::string>& commands) {
    return RunningProbe(environment, commands).finish();
}

}  // namespace testing_support
