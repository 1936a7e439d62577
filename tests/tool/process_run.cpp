/*
 * Starts a program in a child process and returns its exit code and output, either through scratch
 * files or on a pseudo-terminal. Both ways fork and hand the child to the same routine, which
 * applies the environment, folder, size limit and user before it replaces the process. The parent
 * collects what was printed and reaps the child. Setup failures come back as exit codes of the
 * child: 125 for the user, 126 for the folder or the standard streams, 127 when the program could
 * not be started.
 */
#include "tests/tool/process_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace tool_tests {
namespace {

// In the child, after fork: never returns.
[[noreturn]] void execute(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    for (const auto& [name, value] : options.environment) {
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) {
        _exit(126);
    }
    // The limit holds for every regular file the program writes, the captured output of runProcess
    // included.
    if (options.fileSizeLimit >= 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: writes fail with EFBIG
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.userId >= 0) {
        gid_t group = static_cast<gid_t>(options.userId);
        // The user goes last: once root is given up, the process may no longer change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(static_cast<uid_t>(options.userId)) != 0) {
            _exit(125);
        }
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // execv does not search PATH, so the first argument has to be a path. It returns only on
    // failure.
    execv(argv[0], argv.data());
    _exit(127);
}

int exitCodeOf(pid_t child) {
    int status = 0;
    // A signal may interrupt the wait, which is then repeated; any other error counts as no normal
    // exit.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessRun runProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    // Files rather than pipes: nothing to pump, so no run can dead-lock.
    const std::string scratch = options.workingFolder.empty() ? "/tmp" : options.workingFolder;
    const std::string inPath = scratch + "/.run-stdin", outPath = scratch + "/.run-stdout",
                      errPath = scratch + "/.run-stderr";
    testing_support::writeFile(inPath, options.input);
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        // Opened before execute changes the user, so an unprivileged program can use these
        // descriptors although the files are closed to it.
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        execute(arguments, options);
    }
    ProcessRun run;
    // The wait comes before the reads, so the files hold the program's whole output.
    run.exitCode = exitCodeOf(child);
    run.out = testing_support::readFile(outPath);
    run.err = testing_support::readFile(errPath);
    return run;
}

bool runOnTerminal(const std::vector<std::string>& arguments, const ProcessOptions& options,
                   const std::string& prompt, const std::string& answer, ProcessRun& run) {
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        execute(arguments, options);
    }
    bool answered = false;
    char buffer[4096];
    for (;;) {
        struct pollfd ready {terminal, POLLIN, 0};
        constexpr int kHangGuardMilliseconds = 120000;
        // Two minutes without output end the run with SIGKILL, and the exit code is then -1.
        if (poll(&ready, 1, kHangGuardMilliseconds) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        ssize_t count = read(terminal, buffer, sizeof buffer);
        if (count <= 0) {
            break;  // EIO: the program has closed the terminal
        }
        run.out.append(buffer, static_cast<std::size_t>(count));
        // The search covers all output so far, so a prompt split over two reads is still found;
        // the flag keeps the answer from being typed twice.
        if (!answered && run.out.find(prompt) != std::string::npos) {
            answered = true;
            // The Enter key sends a carriage return, which a terminal in its default mode turns
            // into a newline.
            std::string typed = answer + "\r";
            if (write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
                break;
            }
        }
    }
    // Closing this side hangs up the terminal, so a program still attached to it is not left
    // waiting for input when the wait begins.
    close(terminal);
    run.exitCode = exitCodeOf(child);
    return true;
}

}  // namespace tool_tests
