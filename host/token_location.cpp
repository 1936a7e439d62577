/*
 * Hands the folder questions to the platform layer and joins a token file's path; with "/" as
 * separator, folder "/a" and reader "R" give "/a/R.bin".
 */
#include "host/token_location.h"

#include "platform/app_data_folder.h"
#include "platform/data_folder_choice.h"

namespace host {

std::string tokenFolder() {
    return platform::dataFolderName();
}

std::string tokenFolderRule() {
    return platform::dataFolderRule();
}

bool chooseTokenFolder(const std::string& folder) {
    return platform::chooseDataFolder(folder);
}

std::string tokenPath(const std::string& folder, const std::string& readerName) {
    return folder + platform::kPathSeparator + readerName + ".bin";
}

}  // namespace host
