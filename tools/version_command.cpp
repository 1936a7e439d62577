// `--version`: the tool's version and the driver's, with the maker and
// model that the driver's token description gives.
#include <cstdio>
#include <filesystem>
#include <regex>

#include "tools/commands.h"
#include "tools/locations.h"
#include "tools/status_text.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

// The driver's version: the project's for the driver built or installed
// with this tool, else the one its file name carries (libferrandel.so.1.2.3
// behind the link libferrandel.so), else none.
std::string driverVersion(const std::string& path) {
    std::error_code error;
    std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error) {
        return "";
    }
    for (const std::string& own : ownDriverPaths()) {
        if (std::filesystem::equivalent(file, own, error)) {
            return FERRANDEL_VERSION;
        }
    }
    std::smatch version;
    std::string name = file.filename().string();
    if (std::regex_search(name, version, std::regex(R"(\.so\.([0-9]+(\.[0-9]+)*)$)"))) {
        return version[1];
    }
    return "";
}

}  // namespace

void showVersion(ToolContext& context) {
    std::printf("ferrandel %s\n", FERRANDEL_VERSION);
    // Shown even when the driver then fails to load.
    std::fflush(stdout);
    DriverLibrary& driver = context.driver();
    auto getTokenInfo = driver.operation<GetTokenInfoFunction>(SLOT_GET_TOKEN_INFO);
    char serialNumber[64] = {}, label[64] = {}, manufacturer[64] = {}, model[64] = {};
    requireSuccess(getTokenInfo(context.readerName().c_str(), serialNumber, label, manufacturer, model),
                   "GetTokenInfo");
    std::string version = driverVersion(driver.path());
    std::printf("driver    %s, %s %s, %s\n", version.empty() ? "version unknown" : version.c_str(), manufacturer,
                model, driver.path().c_str());
}

}  // namespace tool
