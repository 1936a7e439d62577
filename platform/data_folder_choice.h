// Which folder the driver keeps its token files in, for a host that must
// find them too, without making or touching it.
#pragma once

#include <string>

namespace platform {

// The folder getCommonAppDataFolder gives the driver of this process: on
// POSIX FERRANDEL_DATA_DIR, else /var/lib/ferrandel; on Windows the
// machine's all-users application-data folder. Empty when the system cannot
// name it.
std::string dataFolderName();

// The rule in words, for a user: which folder dataFolderName gives.
std::string dataFolderRule();

// Names another folder for the driver this process loads afterwards; false
// where the folder is the system's to choose, and no process may move it.
bool chooseDataFolder(const std::string& folder);

}  // namespace platform
