// The one folder rule of every host: the token files lie where the
// platform's data folder is, as the driver of the same process finds it.
#pragma once

#include <string>

namespace host {

// The folder the driver keeps its token files in; not made or touched.
std::string tokenFolder();

// Which folder that is, in words for a user.
std::string tokenFolderRule();

// Names another folder for the driver loaded after this; false where the
// system chooses the folder and no process may move it (Windows).
bool chooseTokenFolder(const std::string& folder);

// A reader's token file in a token folder, joined as the driver joins it.
std::string tokenPath(const std::string& folder, const std::string& readerName);

}  // namespace host
