/*
 * Collects the label and value pairs that describe the machine, from /proc, system calls, the
 * libraries' own version functions and the Debian package database. Lookups that fail give
 * "unknown" or an empty string rather than an error, so a missing source costs one entry and not
 * the run. describeMachine puts the pieces together, and the small helpers each fetch or format
 * one of them.
 */
#include "bench/machine.h"

#include <openssl/crypto.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cryptopp/config.h>
#include <cryptopp/cryptlib.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace bench {
namespace {

// Finds the first line that starts with the field and has a colon, and returns what follows the
// colon without leading blanks: "MemTotal:   2048 kB" gives "2048 kB". A field with nothing after
// the colon gives an empty string, and a missing file or field gives "unknown".
std::string firstValue(const char* path, const std::string& field) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size(), field) == 0) {
            std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::size_t start = line.find_first_not_of(" \t", colon + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return "unknown";
}

// The installed Debian package's version, or empty.
std::string packageVersion(const char* package) {
    // The single quotes keep the shell from expanding ${Version}, which is meant for dpkg-query.
    // With errors discarded, an unknown package or a missing tool just leaves the version empty.
    std::string command = std::string("dpkg-query -W -f='${Version}' ") + package + " 2>/dev/null";
    std::string version;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) version += buffer;
        pclose(pipe);
    }
    return version;
}

// Text "A" and package version "B" give "A (Debian package B)". Without a version the text stays
// as it is, and without a text the Debian part stands alone.
std::string withPackage(std::string text, const char* package) {
    std::string version = packageVersion(package);
    if (version.empty()) return text;
    std::string debian = "Debian " + std::string(package) + " " + version;
    return text.empty() ? debian : text + " (" + debian + ")";
}

std::string fileSystemOf(const std::string& path) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0) return "unknown";
    // The cast matters where f_type is a signed type: 0x9123683E does not fit a signed 32-bit
    // integer and would not match its case. A type not listed is shown as its hex number.
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53: return "ext4";
        case 0x01021994: return "tmpfs";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x794C7630: return "overlayfs";
        default: {
            char hex[32];
            std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(info.f_type));
            return hex;
        }
    }
}

// The system's load averages when the run started: above zero, other work
// shared the cores and the figures are provisional.
std::string loadAtStart() {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    if (!(file >> one >> five >> fifteen)) return "unknown";
    char text[96];
    std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f (1, 5, 15 minutes)", one, five, fifteen);
    return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> describeMachine(const std::string& workFolder,
                                                                 const std::string& softhsmVersion,
                                                                 const std::string& driverLibrary) {
    utsname system {};
    uname(&system);
    // Stays 0 when the field is "unknown", because sscanf then stores nothing. The two divisions
    // below round down: 16300000 KiB is shown as 15 GiB.
    long memoryKiB = 0;
    std::sscanf(firstValue("/proc/meminfo", "MemTotal").c_str(), "%ld", &memoryKiB);
    int cryptopp = CryptoPP::LibraryVersion();
    // The version is one number with a decimal digit for each part: 123 becomes "1.2.3".
    std::string cryptoppText = std::to_string(cryptopp / 100) + "." + std::to_string(cryptopp / 10 % 10) + "." +
                               std::to_string(cryptopp % 10);
    return {
        {"CPU", firstValue("/proc/cpuinfo", "model name")},
        {"cores", std::to_string(std::thread::hardware_concurrency()) +
                      " (the benchmarks run on one thread, those of workers at once on up to four)"},
        {"load average at the start", loadAtStart()},
        {"memory", std::to_string(memoryKiB / 1024 / 1024) + " GiB"},
        {"system", std::string(system.sysname) + " " + system.release + ", " + system.machine},
        {"token folder's file system", fileSystemOf(workFolder)},
        {"Crypto++", withPackage(cryptoppText, "libcrypto++8")},
        {"OpenSSL", withPackage(OpenSSL_version(OPENSSL_VERSION), "libssl3")},
        {"SoftHSM2", withPackage(softhsmVersion.empty() ? "not loaded" : softhsmVersion, "softhsm2")},
        {"Google Benchmark", withPackage("", "libbenchmark-dev")},
        {"compiler", "GCC " __VERSION__},
        {"driver", driverLibrary == FERRANDEL_LIBRARY_PATH ? "this checkout's Release build" : "`" + driverLibrary + "`"},
    };
}

}  // namespace bench
