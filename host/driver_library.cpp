/*
 * Loads the driver and has it fill the slot table once, in the constructor, so an object that
 * exists has a loaded library.
 */
#include "host/driver_library.h"

namespace host {

DriverLibrary::DriverLibrary(const std::string& path) : path_(path) {
    std::string why;
    library_ = platform::DynamicLibrary::load(path, why);
    if (library_ == nullptr) {
        throw LoadFailure("cannot load the driver: " + why);
    }
    auto getFunctionList = exportNamed<GetFunctionListFunction>(exported::kGetFunctionList);
    if (getFunctionList == nullptr) {
        throw LoadFailure("cannot load the driver: " + path + " exports no GetFunctionList");
    }
    // table_ starts out all null, so a slot the driver does not write reads as missing.
    getFunctionList(table_);
}

const char* DriverLibrary::firstMissing(std::initializer_list<FerrandelSlot> needed) const {
    for (FerrandelSlot slot : needed) {
        if (table_[slot] == nullptr) {
            return operationName(slot);
        }
    }
    return nullptr;
}

}  // namespace host
