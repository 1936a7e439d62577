// The probe as a Windows process: CreateProcessA with its output on a
// pipe, ended by TerminateProcess.
#include "tests/support/probe_runner.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <string>

#include "tests/support/machine_registry.h"
#include "tests/support/windows/command_line.h"

namespace testing_support {
namespace {

HANDLE handleOf(std::intptr_t process) {
    return reinterpret_cast<HANDLE>(process);
}

}  // namespace

RunningProbe::RunningProbe(const ProbeEnvironment& environment, const std::vector<std::string>& commands) {
    if (!environment.registryFile.empty()) {
        applyRegistryFile(environment.registryFile);
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::vector<std::string> arguments{FERRANDEL_PROBE_PATH, FERRANDEL_LIBRARY_PATH};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    std::string commandLine = commandLineOf(arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const char* folder = environment.workingFolder.empty() ? nullptr : environment.workingFolder.c_str();
    BOOL made = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, &startup,
                                 &started);
    ::CloseHandle(writeEnd);
    if (!made) {
        ::CloseHandle(readEnd);
        return;
    }
    ::CloseHandle(started.hThread);
    process_ = reinterpret_cast<std::intptr_t>(started.hProcess);
    pid_ = static_cast<pid_t>(started.dwProcessId);
    output_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
}

RunningProbe::~RunningProbe() {
    if (pid_ > 0) {
        kill();
        finish();
    }
}

void RunningProbe::kill() {
    if (process_ != 0) {
        ::TerminateProcess(handleOf(process_), kKilledExitCode);
    }
}

bool RunningProbe::waitForLine(const std::string& prefix) {
    for (;;) {
        for (std::size_t start = 0; start < seen_.size();) {
            std::size_t end = seen_.find('\n', start);
            if (end == std::string::npos) break;
            if (seen_.compare(start, prefix.size(), prefix) == 0) return true;
            start = end + 1;
        }
        char buffer[4096];
        int count = output_ >= 0 ? ::_read(output_, buffer, sizeof buffer) : 0;
        if (count <= 0) return false;
        seen_.append(buffer, static_cast<std::size_t>(count));
    }
}

const std::string& RunningProbe::outputSoFar() {
    HANDLE pipe = output_ >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(output_)) : INVALID_HANDLE_VALUE;
    DWORD waiting = 0;
    while (pipe != INVALID_HANDLE_VALUE && ::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0) {
        char buffer[4096];
        int count = ::_read(output_, buffer, waiting < sizeof buffer ? waiting : sizeof buffer);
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
    int count;
    while (output_ >= 0 && (count = ::_read(output_, buffer, sizeof buffer)) > 0) {
        seen_.append(buffer, static_cast<std::size_t>(count));
    }
    if (output_ >= 0) {
        ::_close(output_);
        output_ = -1;
    }
    ::WaitForSingleObject(handleOf(process_), INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(handleOf(process_), &exitCode);
    ::CloseHandle(handleOf(process_));
    process_ = 0;
    pid_ = -1;
    run.exitCode = static_cast<int>(exitCode);
    run.output = std::move(seen_);
    return run;
}

ProbeRun runProbe(const ProbeEnvironment& environment, const std::vector<std::string>& commands) {
    return RunningProbe(environment, commands).finish();
}

}  // namespace testing_support
