/*
 * Reacts to the loading and unloading of the driver library. On process attach it copies the
 * registry settings into the shared Driver instance, before the first trace line, so that line
 * already follows the configured level and file. Detach only traces, and thread notices do
 * nothing.
 */
#include "driver/entry_point.h"

#include <charconv>
#include <cstring>

#include "driver/process_state.h"

namespace driver {
namespace {

constexpr const char* kSource = "dllmain";

// The longest lock wait the registry may set, in seconds: a day.
constexpr uint32_t kLongestLockWaitSeconds = 86'400;

// `lockwait`: whole seconds, 0 for ever; anything else keeps the default.
uint32_t lockWaitMilliseconds(const char* setting) {
    if (setting == nullptr) {
        return store::Token::kDefaultLockWaitMilliseconds;
    }
    uint32_t seconds = 0;
    const char* end = setting + std::strlen(setting);
    auto [stop, error] = std::from_chars(setting, end, seconds);
    // The whole text must be a number: "30" is taken, while "", "30s" and "-1" keep the default,
    // as does a value too large for 32 bits.
    if (error != std::errc() || stop != end || stop == setting || seconds > kLongestLockWaitSeconds) {
        return store::Token::kDefaultLockWaitMilliseconds;
    }
    // The limit above keeps the product at 86,400,000 or less, so it cannot wrap in 32 bits.
    return seconds * 1000;
}

void readConfiguration() {
    ZEVProperties registry;
    registry.load(ZEV_HKEY_LOCAL_MACHINE, kConfigurationKey);

    Driver& driver = instance();
    store::Configuration& config = driver.configuration();
    const char* logLevel = registry.getProperty("loglevel", "0");
    // Only the exact text "1" turns tracing on; "2" or "01" leave it off.
    config.traceFlag = std::strcmp(logLevel, "1") == 0 ? 1 : 0;

    if (const char* logFile = registry.getProperty("logfile", nullptr)) {
        driver.traceLogger().setLogFile(logFile);
    }
    if (const char* defaultPin = registry.getProperty("defaultpin", nullptr)) {
        config.defaultPin.emplace(defaultPin);
    } else {
        config.defaultPin.reset();
    }
    driver.token().setLockWait(lockWaitMilliseconds(registry.getProperty("lockwait", nullptr)), &driver.tracer());
}

void traceFixed(const char* text) {
    Driver& driver = instance();
    if (driver.tracer().on()) {
        driver.traceLogger().logMessage(text, 0, kSource);
    }
}

}  // namespace

bool entryPoint(platform::EntryReason reason) {
    switch (reason) {
        case platform::EntryReason::ProcessAttach:
            readConfiguration();
            traceFixed("--> DLL_PROCESS_ATTACH");
            traceFixed("<-- DLL_PROCESS_ATTACH");
            break;
        case platform::EntryReason::ProcessDetach:
            traceFixed("--> DLL_PROCESS_DETACH");
            traceFixed("<-- DLL_PROCESS_DETACH");
            break;
        case platform::EntryReason::ThreadAttach:
        case platform::EntryReason::ThreadDetach:
            break;
    }
    return true;
}

}  // namespace driver
