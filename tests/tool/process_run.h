// Runs a program, the tool or openssl, the way a shell user would, and
// collects what it printed.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tool_tests {

struct ProcessRun {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::string input;            // standard input
    std::string workingFolder;    // scratch files live here too
    // Variables to set (a value) or remove (an empty value).
    std::map<std::string, std::string> environment;
    long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    // The user (and group of the same number) to run as; only root may ask.
    // A run that cannot become that user exits 125.
    int userId = -1;
};

ProcessRun runProcess(const std::vector<std::string>& arguments, const ProcessOptions& options);

#if defined(_WIN32)
// The exit code of a program that StartedProcess::end ended, as a shell
// reports one that SIGKILL ended.
inline constexpr int kEndedExitCode = 137;

// A Windows program started and left running, to be ended at any moment
// (as SIGKILL ends a POSIX one) or waited for; ended and waited for when it
// goes.
class StartedProcess {
public:
    StartedProcess(void* process, std::string outPath, std::string errPath)
        : process_(process), outPath_(std::move(outPath)), errPath_(std::move(errPath)) {}
    ~StartedProcess();
    StartedProcess(StartedProcess&& other) noexcept;
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    void end();
    // What the program printed and its exit code, once it has ended.
    ProcessRun wait();

private:
    void* process_;
    std::string outPath_, errPath_;
};

// As runProcess, for a Windows program, without waiting for it.
StartedProcess startProcess(const std::vector<std::string>& arguments, const ProcessOptions& options);
#endif

// A run on a terminal: the program's standard input, output and error are a
// pseudo-terminal. `answer` is typed once `prompt` appears. Everything the
// terminal showed is returned in `out`. False when no pseudo-terminal can
// be had.
bool runOnTerminal(const std::vector<std::string>& arguments, const ProcessOptions& options,
                   const std::string& prompt, const std::string& answer, ProcessRun& run);

}  // namespace tool_tests
