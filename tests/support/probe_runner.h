// Runs the load probe in a fresh process with an environment of the test's.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ProbeRun {
    int exitCode = -1;
    std::string output;
};

// The probe sees FERRANDEL_DATA_DIR, ZEV_REGISTRY_FILE and the current
// folder of the test's choosing, and loads the built driver. With a user id
// set, the probe runs as that user (the test must be root to ask for it).
// On Windows the registry file's configuration is put into the real
// registry for the probe (see machine_registry.h); with no registry file
// named the registry is left as the test set it. The data folder is the
// machine's whatever the test names.
struct ProbeEnvironment {
    std::string dataFolder;
    std::string registryFile;
    std::string workingFolder;
    int userId = -1;
};

ProbeRun runProbe(const ProbeEnvironment& environment, const std::vector<std::string>& commands);

// The exit code of a probe that kill() ended.
#if defined(_WIN32)
inline constexpr int kKilledExitCode = 137;
#else
inline constexpr int kKilledExitCode = 128 + SIGKILL;
#endif

// A probe left running, for a test that stops it while it works. finish()
// reads the rest of its output and waits for its end.
class RunningProbe {
public:
    RunningProbe(const ProbeEnvironment& environment, const std::vector<std::string>& commands);
    ~RunningProbe();
    RunningProbe(const RunningProbe&) = delete;
    RunningProbe& operator=(const RunningProbe&) = delete;

    pid_t pid() const { return pid_; }
    // Ends it at once, as a crash would: SIGKILL, or TerminateProcess.
    void kill();
    // Reads the output up to the first line that begins with `prefix`, or
    // to its end; false at the end.
    bool waitForLine(const std::string& prefix);
    // Everything it printed so far, without waiting for more.
    const std::string& outputSoFar();
    ProbeRun finish();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::intptr_t process_ = 0;  // the process handle, on Windows
    std::string seen_;
};

}  // namespace testing_support
