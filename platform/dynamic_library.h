// A library loaded into the process at run time, and the addresses of its
// exports: how every host reaches the driver, and a client a PKCS#11 module.
#pragma once

#include <memory>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    // The library at `path`, its own imports resolved now; null with `why`
    // in the system's words when it cannot be loaded.
    static std::unique_ptr<DynamicLibrary> load(const std::string& path, std::string& why);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The export of that name (a C++ export by its decorated name), or null.
    void* symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

// The file of the running program, as the system names it; empty when it
// cannot tell.
std::string ownProgramFile();

// The file of the library or program whose code holds `address`; empty when
// it cannot tell. A library finds what was installed beside it this way.
std::string fileHoldingAddress(const void* address);

}  // namespace platform
