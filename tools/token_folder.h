// Why the token folder cannot be used, in words a user can act on.
#pragma once

#include <string>

namespace tool {

// The message for a token folder that the driver could not make or open
// (`error` is the errno its look-up carried): what is wrong, on which part
// of the path, and how to name another folder.
std::string tokenFolderProblem(const std::string& folder, int error);

// The message for an unreadable token file when the folder itself cannot be
// entered; empty when the folder can be, and the file is the problem.
std::string unenterableFolderProblem(const std::string& folder);

}  // namespace tool
