// What every subcommand works with: the settings of the command line, the
// driver (loaded on first use, so `--help` needs none), the reader and the
// token file it names, and the reader of PINs.
#pragma once

#include <memory>
#include <string>

#include "tools/code_reader.h"
#include "tools/driver_library.h"

namespace tool {

struct ToolSettings {
    std::string dataFolder;  // --data-dir
    std::string driverPath;  // --driver
    bool pinFromStandardInput = false;
};

class ToolContext {
public:
    explicit ToolContext(const ToolSettings& settings) : settings_(settings) {}

    DriverLibrary& driver();
    // The card's reader: the first one the driver lists.
    const std::string& readerName();
    // The file that holds the reader's card, which only `list` and the
    // checks before a change read; every change goes through the driver.
    std::string tokenPath();
    // The token folder the driver was given; settled when the driver loads.
    const std::string& tokenFolder();
    CodeReader codes() const { return CodeReader(settings_.pinFromStandardInput); }

private:
    const ToolSettings& settings_;
    std::unique_ptr<DriverLibrary> driver_;
    std::string dataFolder_;
    std::string readerName_;
};

}  // namespace tool
