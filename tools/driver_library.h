// The driver as this tool reaches it: loaded by the host layer, and
// nothing called but the table's operations. The tool links none of the
// driver's code.
#pragma once

#include <string>

#include "ferrandel.h"
#include "host/driver_library.h"

namespace tool {

class DriverLibrary {
public:
    // Loads the driver; a ToolError names the path when it cannot be loaded
    // or is not the ferrandel driver.
    explicit DriverLibrary(const std::string& path);

    // The operation in a slot of the table. A driver that leaves the slot
    // empty does not offer the operation: a ToolError says so.
    template <typename Operation>
    Operation operation(FerrandelSlot slot) const {
        return reinterpret_cast<Operation>(filledSlot(slot));
    }

    const host::DriverLibrary& loaded() const { return library_; }
    // The file it was loaded from, as named.
    const std::string& path() const { return library_.path(); }

private:
    FerrandelFunction filledSlot(FerrandelSlot slot) const;

    host::DriverLibrary library_;
};

}  // namespace tool
