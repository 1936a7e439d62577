/*
 * Loads a DLL, looks up its symbols and finds the file a module was loaded from. load() hands out
 * the object that owns the module's reference and its destructor gives that reference back, so a
 * pointer from symbol() is good only while the module stays loaded. Both path lookups end in
 * moduleFile() and give an empty string on failure.
 */
#include "platform/dynamic_library.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

std::string moduleFile(HMODULE module) {
    char path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameA(module, path, MAX_PATH);
    // A path that does not fit is cut and its length given as MAX_PATH, so that case counts as a
    // failure too.
    if (length == 0 || length >= MAX_PATH) {
        return "";
    }
    return std::string(path, length);
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::string& path, std::string& why) {
    // No dialog box for a library that cannot be loaded: the caller reports it.
    UINT previousMode = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    HMODULE module = ::LoadLibraryA(path.c_str());
    // Read before the error mode is put back, as a later call may overwrite the thread's last
    // error.
    DWORD error = ::GetLastError();
    ::SetErrorMode(previousMode);
    if (module == nullptr) {
        why = path + ": error " + std::to_string(error);
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::~DynamicLibrary() {
    ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string ownProgramFile() {
    return moduleFile(nullptr);
}

std::string fileHoldingAddress(const void* address) {
    HMODULE module = nullptr;
    // The module's reference count stays as it is, so there is nothing to free afterwards.
    DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!::GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &module)) {
        return "";
    }
    return moduleFile(module);
}

}  // namespace platform
