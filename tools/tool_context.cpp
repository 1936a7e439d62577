/*
 * Finds the token file in steps that each run on first use and are then kept: settle the data
 * folder, load the driver, ask it for its first reader.
 */
#include "tools/tool_context.h"

#include "host/token_location.h"
#include "tools/locations.h"
#include "tools/status_text.h"
#include "tools/tool_error.h"

namespace tool {

DriverLibrary& ToolContext::driver() {
    if (!driver_) {
        // The driver reads FERRANDEL_DATA_DIR, so the folder is settled first.
        dataFolder_ = dataFolder(settings_.dataFolder);
        driver_ = std::make_unique<DriverLibrary>(driverPath(settings_.driverPath));
    }
    return *driver_;
}

const std::string& ToolContext::readerName() {
    if (readerName_.empty()) {
        ZEVStringVector readers;
        requireSuccess(driver().operation<GetSlotListFunction>(SLOT_GET_SLOT_LIST)(readers), "GetSlotList");
        // An empty name is refused too, since an empty readerName_ means not asked yet.
        if (readers.size() == 0 || readers.at(0)[0] == '\0') {
            throw ToolError("the driver lists no reader");
        }
        readerName_ = readers.at(0);
    }
    return readerName_;
}

std::string ToolContext::tokenPath() {
    // Goes first: loading the driver on the way is what fills dataFolder_.
    const std::string& reader = readerName();
    return host::tokenPath(dataFolder_, reader);
}

const std::string& ToolContext::tokenFolder() {
    driver();
    return dataFolder_;
}

}  // namespace tool
