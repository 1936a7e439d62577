#include "tools/locations.h"

#include <cstdlib>
#include <filesystem>

#include "host/token_location.h"
#include "platform/dynamic_library.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Installed, the driver lies where the installation puts it beside the
// tool (the prefix's library folder; on Windows the tool's own folder),
// wherever the installation was put; "" when it is not there.
std::string installedDriverPath() {
    std::string tool = platform::ownProgramFile();
    if (tool.empty()) {
        return "";
    }
    std::error_code error;
    std::filesystem::path installed =
        (std::filesystem::path(tool).parent_path() / FERRANDEL_DRIVER_BESIDE_TOOL).lexically_normal();
    return std::filesystem::exists(installed, error) ? installed.string() : "";
}

}  // namespace

std::string driverPath(const std::string& option) {
    if (!option.empty()) {
        return option;
    }
    if (std::string fromEnvironment = environment("FERRANDEL_DRIVER"); !fromEnvironment.empty()) {
        return fromEnvironment;
    }
    if (std::string installed = installedDriverPath(); !installed.empty()) {
        return installed;
    }
    return FERRANDEL_BUILD_TREE_DRIVER;
}

std::vector<std::string> ownDriverPaths() {
    std::vector<std::string> paths{FERRANDEL_BUILD_TREE_DRIVER};
    if (std::string installed = installedDriverPath(); !installed.empty()) {
        paths.push_back(installed);
    }
    return paths;
}

std::string dataFolder(const std::string& option) {
    if (option.empty()) {
        return host::tokenFolder();
    }
    // The driver records the token file's path in the token; a relative
    // folder would make that path depend on where the tool was started.
    std::string folder = std::filesystem::absolute(option).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (!host::chooseTokenFolder(folder)) {
        throw ToolError("--data-dir is not available here: the driver keeps its token files in " +
                        host::tokenFolder());
    }
    return folder;
}

}  // namespace tool
