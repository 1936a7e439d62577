// The driver as every host reaches it: the library loaded through the
// platform, its table filled by GetFunctionList, and the exports without a
// slot looked up by name. A host links none of the driver's code.
#pragma once

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

#include "ferrandel.h"
#include "host/operations.h"
#include "platform/dynamic_library.h"

namespace host {

// "cannot load the driver: ..." and why.
class LoadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DriverLibrary {
public:
    // Loads the driver; a LoadFailure when the file cannot be loaded or
    // exports no GetFunctionList.
    explicit DriverLibrary(const std::string& path);
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // The operation in a slot, typed; null when the driver leaves it empty.
    template <FerrandelSlot slot>
    typename SlotOperation<slot>::Type get() const {
        return reinterpret_cast<typename SlotOperation<slot>::Type>(table_[slot]);
    }
    // Any slot, the host's own included, cast by the caller.
    FerrandelFunction slot(int index) const { return table_[index]; }
    bool has(int index) const { return table_[index] != nullptr; }
    // The first of the slots that the driver leaves empty, or nullptr when
    // it fills them all.
    const char* firstMissing(std::initializer_list<FerrandelSlot> needed) const;

    // An export by its name (host::exported), or null.
    void* symbol(const char* name) const { return library_->symbol(name); }
    template <typename Function>
    Function exportNamed(const char* name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

    // The file it was loaded from, as named.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<platform::DynamicLibrary> library_;
    FerrandelFunction table_[FERRANDEL_TABLE_SLOTS] = {};
};

}  // namespace host
