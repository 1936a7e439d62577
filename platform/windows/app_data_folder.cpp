// The token folder is the machine's all-users application-data folder, as
// the shell names it (C:\ProgramData on a standard installation).
#include "platform/app_data_folder.h"

#include <windows.h>
#include <shlobj.h>

namespace platform {

const char kPathSeparator = '\\';

int32_t getCommonAppDataFolder(char (&path)[kMaxPath]) {
    static_assert(kMaxPath == MAX_PATH);
    path[0] = '\0';
    HRESULT result = ::SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path);
    if (FAILED(result)) {
        path[0] = '\0';
        return static_cast<int32_t>(result);
    }
    return 0;
}

}  // namespace platform
