// The machine's configuration store: the registry under HKEY_LOCAL_MACHINE.
#pragma once

#include <functional>
#include <string_view>

#include "platform/file_result.h"

namespace platform {

// Called once for each value of a key, in the store's order; a later value
// of the same name comes later.
using RegistryValueVisitor = std::function<void(std::string_view name, std::string_view value)>;

// Reads every text value of the key `subkey` under HKEY_LOCAL_MACHINE. A
// missing key has no values and is Ok; a missing store is NotFound, also
// with no values. Names hold no NUL byte, and neither do values.
//
// On POSIX the store is an INI file named by ZEV_REGISTRY_FILE, else
// /etc/zev2/registry.ini: the section "[HKEY_LOCAL_MACHINE\<subkey>]" (its
// name compared without regard to case) holds the key's "name=value" lines,
// taken as written.
FileResult readMachineRegistryKey(const char* subkey, const RegistryValueVisitor& visit);

}  // namespace platform
