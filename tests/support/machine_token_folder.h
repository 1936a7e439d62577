// The folder the driver keeps its token files in when no setting of the
// test's can move it.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <shlobj.h>
#endif

namespace testing_support {

#if defined(_WIN32)
inline constexpr char kTokenPathSeparator = '\\';

// CSIDL_COMMON_APPDATA, looked up as the driver looks it up.
inline const char* machineTokenFolder() {
    static char path[MAX_PATH] = {};
    static const bool found = SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path));
    return found ? path : nullptr;
}
#else
inline constexpr char kTokenPathSeparator = '/';

// None: FERRANDEL_DATA_DIR names the folder.
inline const char* machineTokenFolder() {
    return nullptr;
}
#endif

}  // namespace testing_support
