/*
 * Picks the data folder from an environment variable or a fixed default; setting that variable
 * steers later lookups in this process, getCommonAppDataFolder's included.
 */
#include "platform/data_folder_choice.h"

#include <cstdlib>

namespace platform {
namespace {

constexpr const char* kDataFolderVariable = "FERRANDEL_DATA_DIR";
// getCommonAppDataFolder's own default.
constexpr const char* kDefaultFolder = "/var/lib/ferrandel";

}  // namespace

std::string dataFolderName() {
    const char* folder = std::getenv(kDataFolderVariable);
    return folder != nullptr && folder[0] != '\0' ? folder : kDefaultFolder;
}

std::string dataFolderRule() {
    return std::string("$") + kDataFolderVariable + ", else the driver's " + kDefaultFolder;
}

// Replaces a value already set; an empty folder makes dataFolderName return the default again.
bool chooseDataFolder(const std::string& folder) {
    return ::setenv(kDataFolderVariable, folder.c_str(), 1) == 0;
}

}  // namespace platform
