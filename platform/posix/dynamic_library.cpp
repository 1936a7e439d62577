/*
 * Keeps a shared library loaded for the life of its DynamicLibrary, and tells which file the
 * program or an address came from.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <filesystem>

namespace platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::string& path, std::string& why) {
    // RTLD_LOCAL: the driver's symbols never stand in for another library's.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror forgets its message once read, so one call is kept and tested.
        const char* reason = ::dlerror();
        why = reason != nullptr ? reason : path;
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    ::dlclose(handle_);
}

// Null when the name is not found; what it returns must not be used after the destructor's
// dlclose.
void* DynamicLibrary::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

std::string ownProgramFile() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? "" : program.string();
}

std::string fileHoldingAddress(const void* address) {
    Dl_info found{};
    if (::dladdr(address, &found) == 0 || found.dli_fname == nullptr) {
        return "";
    }
    return found.dli_fname;
}

}  // namespace platform
