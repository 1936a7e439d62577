// Where the tool finds the driver and the token folder.
#pragma once

#include <string>
#include <vector>

namespace tool {

// The driver to load: the --driver option, else FERRANDEL_DRIVER, else the
// installed driver when there is one (in the library folder of the prefix
// the tool is installed in), else the one of the build tree.
std::string driverPath(const std::string& option);

// The drivers made with this tool: the one installed beside it, if any, and
// the one of the build tree.
std::vector<std::string> ownDriverPaths();

// The token folder: the --data-dir option (made absolute, and handed to the
// driver, which reads it at Connect), else the folder the driver uses
// (host::tokenFolder). Where the system fixes the folder (Windows),
// --data-dir is a ToolError.
std::string dataFolder(const std::string& option);

}  // namespace tool
