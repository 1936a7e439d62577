// What the driver does when it is loaded into a process and unloaded.
#pragma once

#include "platform/library_entry.h"

namespace driver {

// The registry key under HKEY_LOCAL_MACHINE that holds the configuration.
inline constexpr const char* kConfigurationKey = "SOFTWARE\\Quillmark\\Merrowin";

// Process attach reads the configuration once and traces the load; process
// detach traces the unload. Thread attach and detach do nothing.
bool entryPoint(platform::EntryReason reason);

}  // namespace driver
