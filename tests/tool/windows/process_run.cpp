// The Windows forms of the runs: CreateProcessA with standard streams on
// files and an environment block of the run's own.
//
// A program named by a Unix path (openssl, the referee on the machine that
// runs Wine) is a program of that machine. Wine starts it, but hands it
// neither the standard handles nor a process to wait for: a shell of that
// machine runs it with its streams on the run's files (by their Unix
// paths, as are the Windows paths among its arguments), then leaves its
// exit status in a file, which the run waits for.
#include "tests/tool/process_run.h"

#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "tests/support/temp_folder.h"
#include "tests/support/windows/command_line.h"

namespace tool_tests {
namespace {

using UnixFileName = char* (*)(LPCWSTR);

bool isWindowsPath(const std::string& text) {
    return text.size() > 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

// Wine's own translation of a Windows path into the Unix one.
std::string unixPathOf(const std::string& path) {
    static const auto translate = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (translate == nullptr) {
        throw std::runtime_error("not under Wine: no Unix program can be run");
    }
    std::wstring wide(path.begin(), path.end());
    char* unixPath = translate(wide.c_str());
    if (unixPath == nullptr) {
        throw std::runtime_error("no Unix path for " + path);
    }
    std::string result = unixPath;
    ::HeapFree(::GetProcessHeap(), 0, unixPath);
    return result;
}

// This process's environment with the run's changes, as CreateProcessA
// takes it: "NAME=value" texts one after another, sorted, and an empty one.
std::string environmentBlock(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> variables;
    char* strings = ::GetEnvironmentStringsA();
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        std::string text = entry;
        std::size_t equals = text.find('=', 1);  // "=C:=C:\..." names start with "="
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    ::FreeEnvironmentStringsA(strings);
    for (const auto& [name, value] : changes) {
        if (value.empty()) {
            variables.erase(name);
        } else {
            variables[name] = value;
        }
    }
    std::string block;
    for (const auto& [name, value] : variables) {
        block += name + "=" + value + '\0';
    }
    return block + '\0';
}

HANDLE inheritableFile(const std::string& path, bool forWriting) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileA(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inheritable, forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool isUnixProgram(const std::vector<std::string>& arguments) {
    return !arguments.empty() && !arguments[0].empty() && arguments[0][0] == '/';
}

struct RunFiles {
    std::string in, out, err, status;
};

// A run's files in its working folder, standard input written: each run
// its own, so that programs started side by side keep theirs apart.
RunFiles runFiles(const ProcessOptions& options) {
    if (options.fileSizeLimit >= 0 || options.userId >= 0) {
        throw std::logic_error("a file size limit and another user are POSIX's: the test must not ask for them");
    }
    static std::atomic<unsigned> runs{0};
    const std::string scratch = options.workingFolder.empty() ? "." : options.workingFolder;
    const std::string prefix = scratch + "/.run-" + std::to_string(runs++) + "-";
    RunFiles files{prefix + "stdin", prefix + "stdout", prefix + "stderr", prefix + "status"};
    testing_support::writeFile(files.in, options.input);
    return files;
}

std::string singleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::vector<std::string> unixShellArguments(const std::vector<std::string>& arguments, const RunFiles& files) {
    std::string status = singleQuoted(unixPathOf(files.status));
    std::string script = "\"$0\" \"$@\" <" + singleQuoted(unixPathOf(files.in)) + " >" +
                         singleQuoted(unixPathOf(files.out)) + " 2>" + singleQuoted(unixPathOf(files.err)) +
                         "; echo $? >" + status + ".part && mv " + status + ".part " + status;
    std::vector<std::string> shell{"/bin/sh", "-c", script, arguments[0]};
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        shell.push_back(isWindowsPath(arguments[index]) ? unixPathOf(arguments[index]) : arguments[index]);
    }
    return shell;
}

ProcessRun runUnixProgram(const std::vector<std::string>& arguments, const RunFiles& files) {
    std::remove(files.status.c_str());
    std::string commandLine = testing_support::commandLineOf(unixShellArguments(arguments, files));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started)) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    constexpr int kHangGuardSeconds = 120;
    for (int waited = 0; !testing_support::fileExists(files.status); ++waited) {
        if (waited > kHangGuardSeconds * 100) {
            throw std::runtime_error(arguments[0] + " did not end");
        }
        ::Sleep(10);
    }
    ProcessRun run;
    run.exitCode = std::atoi(testing_support::readFile(files.status).c_str());
    run.out = testing_support::readFile(files.out);
    run.err = testing_support::readFile(files.err);
    return run;
}

}  // namespace

StartedProcess::~StartedProcess() {
    if (process_ != nullptr) {
        end();
        wait();
    }
}

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : process_(other.process_), outPath_(std::move(other.outPath_)), errPath_(std::move(other.errPath_)) {
    other.process_ = nullptr;
}

void StartedProcess::end() {
    ::TerminateProcess(static_cast<HANDLE>(process_), kEndedExitCode);
}

ProcessRun StartedProcess::wait() {
    ProcessRun run;
    if (process_ == nullptr) {
        return run;
    }
    ::WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(static_cast<HANDLE>(process_), &exitCode);
    ::CloseHandle(static_cast<HANDLE>(process_));
    process_ = nullptr;
    run.exitCode = static_cast<int>(exitCode);
    run.out = testing_support::readFile(outPath_);
    run.err = testing_support::readFile(errPath_);
    return run;
}

StartedProcess startProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    RunFiles files = runFiles(options);
    HANDLE in = inheritableFile(files.in, false), out = inheritableFile(files.out, true),
           err = inheritableFile(files.err, true);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string commandLine = testing_support::commandLineOf(arguments);
    std::string environment = environmentBlock(options.environment);
    const char* folder = options.workingFolder.empty() ? nullptr : options.workingFolder.c_str();
    PROCESS_INFORMATION started{};
    BOOL made = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, environment.data(), folder,
                                 &startup, &started);
    for (HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    if (!made) {
        throw std::runtime_error("cannot start " + arguments[0] + ": error " + std::to_string(::GetLastError()));
    }
    ::CloseHandle(started.hThread);
    return StartedProcess(started.hProcess, files.out, files.err);
}

ProcessRun runProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    if (isUnixProgram(arguments)) {
        return runUnixProgram(arguments, runFiles(options));
    }
    return startProcess(arguments, options).wait();
}

bool runOnTerminal(const std::vector<std::string>&, const ProcessOptions&, const std::string&, const std::string&,
                   ProcessRun&) {
    return false;  // no pseudo-console here: the hidden prompt is tested on a POSIX pseudo-terminal
}

}  // namespace tool_tests
