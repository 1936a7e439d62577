#include "pkcs11/locations.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace p11 {
namespace {

// The driver's own default when FERRANDEL_DATA_DIR is not set.
constexpr const char* kDriverDefaultDataFolder = "/var/lib/ferrandel";

int anchor;  // an address inside this module, for dladdr

}  // namespace

std::string driverPath() {
    if (const char* named = std::getenv("FERRANDEL_DRIVER"); named != nullptr && *named != '\0') {
        return named;
    }
    Dl_info self{};
    if (dladdr(&anchor, &self) != 0 && self.dli_fname != nullptr) {
        // Installed, the module lies in the library folder's pkcs11/, where
        // the distribution keeps PKCS#11 modules, and the driver in the
        // library folder itself.
        std::error_code error;
        std::filesystem::path folder = std::filesystem::path(self.dli_fname).parent_path();
        for (const std::filesystem::path& candidate :
             {folder / FERRANDEL_DRIVER_FILE_NAME, folder.parent_path() / FERRANDEL_DRIVER_FILE_NAME}) {
            if (std::filesystem::exists(candidate, error)) {
                return candidate.string();
            }
        }
    }
    return FERRANDEL_BUILD_TREE_DRIVER;
}

std::string tokenPath(const std::string& readerName) {
    const char* folder = std::getenv("FERRANDEL_DATA_DIR");
    std::string base = folder != nullptr && *folder != '\0' ? folder : kDriverDefaultDataFolder;
    return base + "/" + readerName + ".bin";
}

}  // namespace p11
