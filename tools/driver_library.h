// The driver as this tool reaches it: libferrandel.so loaded with dlopen,
// its table filled by GetFunctionList, and nothing called but the table's
// operations. The tool links none of the driver's code.
#pragma once

#include <string>

#include "ferrandel.h"

namespace tool {

class DriverLibrary {
public:
    // Loads the driver; a ToolError names the path when it cannot be loaded
    // or is not the ferrandel driver.
    explicit DriverLibrary(const std::string& path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // The operation in a slot of the table. A driver that leaves the slot
    // empty does not offer the operation: a ToolError says so.
    template <typename Operation>
    Operation operation(FerrandelSlot slot) const {
        return reinterpret_cast<Operation>(filledSlot(slot));
    }

    // The file it was loaded from, as named.
    const std::string& path() const { return path_; }

private:
    FerrandelFunction filledSlot(FerrandelSlot slot) const;

    std::string path_;
    void* library_ = nullptr;
    FerrandelFunction table_[FERRANDEL_TABLE_SLOTS] = {};
};

}  // namespace tool
