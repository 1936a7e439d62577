// The driver's configuration as a test sets it. Tests write it as the INI
// text of the POSIX registry file; on Windows that text is put into the real
// registry, HKEY_LOCAL_MACHINE\SOFTWARE\Quillmark\Merrowin, for the drivers
// loaded after the call.
#pragma once

#include <string>

namespace testing_support {

#if defined(_WIN32)
// Empties the configuration key and sets the values that the file's
// configuration section holds, as text; a missing file leaves the key
// without values. Another section of the file is passed over.
void applyRegistryFile(const std::string& path);
#else
// The driver reads the file itself, named by ZEV_REGISTRY_FILE.
inline void applyRegistryFile(const std::string&) {}
#endif

}  // namespace testing_support
