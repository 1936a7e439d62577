/*
 * Turns the host layer's load failure and an empty table slot into ToolErrors, which main prints
 * with exit status 1.
 */
#include "tools/driver_library.h"

#include "tools/tool_error.h"

namespace tool {

// The try covers the initializer list, as library_ is loaded before the body begins.
DriverLibrary::DriverLibrary(const std::string& path) try : library_(path) {
} catch (const host::LoadFailure& failure) {
    throw ToolError(failure.what());
}

FerrandelFunction DriverLibrary::filledSlot(FerrandelSlot slot) const {
    FerrandelFunction function = library_.slot(slot);
    if (function == nullptr) {
        throw ToolError(std::string("the driver does not offer ") + host::operationName(slot));
    }
    return function;
}

}  // namespace tool
