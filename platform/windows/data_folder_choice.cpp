#include "platform/data_folder_choice.h"

#include <windows.h>
#include <shlobj.h>

namespace platform {

std::string dataFolderName() {
    char path[MAX_PATH] = {};
    // As getCommonAppDataFolder asks, without SHGFP flags that create it.
    if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path))) {
        return "";
    }
    return path;
}

std::string dataFolderRule() {
    return "the machine's application-data folder, which no option moves";
}

bool chooseDataFolder(const std::string&) {
    return false;
}

}  // namespace platform
