#include "pkcs11/card/locations.h"

#include <cstdlib>
#include <filesystem>

#include "platform/dynamic_library.h"

namespace p11 {
namespace {

int anchor;  // an address inside this module, to find the module's own file

}  // namespace

std::string driverPath() {
    if (const char* named = std::getenv("FERRANDEL_DRIVER"); named != nullptr && *named != '\0') {
        return named;
    }
    if (std::string self = platform::fileHoldingAddress(&anchor); !self.empty()) {
        // Installed, the module lies in the library folder's pkcs11/, where
        // the distribution keeps PKCS#11 modules, and the driver in the
        // library folder itself; on Windows both lie in one folder.
        std::error_code error;
        std::filesystem::path folder = std::filesystem::path(self).parent_path();
        for (const std::filesystem::path& candidate :
             {folder / FERRANDEL_DRIVER_FILE_NAME, folder.parent_path() / FERRANDEL_DRIVER_FILE_NAME}) {
            if (std::filesystem::exists(candidate, error)) {
                return candidate.string();
            }
        }
    }
#if defined(FERRANDEL_BUILD_TREE_DRIVER)
    return FERRANDEL_BUILD_TREE_DRIVER;
#else
    return "";  // no driver: C_Initialize fails
#endif
}

}  // namespace p11
