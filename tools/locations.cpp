#include "tools/locations.h"

#include <cstdlib>
#include <filesystem>

namespace tool {
namespace {

// The driver's own default when FERRANDEL_DATA_DIR is not set; the tool
// must name the same folder to find the token file that `list` reads.
constexpr const char* kDriverDefaultDataFolder = "/var/lib/ferrandel";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Installed, the driver lies in the library folder beside the tool's own
// folder, wherever the installation was put; "" when it is not there.
std::string installedDriverPath() {
    std::error_code error;
    std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::path installed =
            tool.parent_path().parent_path() / FERRANDEL_INSTALLED_LIBDIR / FERRANDEL_DRIVER_FILE_NAME;
        if (std::filesystem::exists(installed, error)) {
            return installed.string();
        }
    }
    return "";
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
    if (!option.empty()) {
        // The driver records the token file's path in the token; a relative
        // folder would make that path depend on where the tool was started.
        std::string folder = std::filesystem::absolute(option).lexically_normal().string();
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        setenv("FERRANDEL_DATA_DIR", folder.c_str(), 1);
        return folder;
    }
    if (std::string fromEnvironment = environment("FERRANDEL_DATA_DIR"); !fromEnvironment.empty()) {
        return fromEnvironment;
    }
    return kDriverDefaultDataFolder;
}

}  // namespace tool
