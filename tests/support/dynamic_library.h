// Loading a library and finding its exports, as a host does: dlopen and
// dlsym, or LoadLibraryA and GetProcAddress on Windows.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testing_support {

// The library, or null with `error` saying why.
inline void* loadLibrary(const char* path, std::string& error) {
#if defined(_WIN32)
    HMODULE library = ::LoadLibraryA(path);
    if (library == nullptr) {
        error = "error " + std::to_string(::GetLastError());
    }
    return reinterpret_cast<void*>(library);
#else
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = ::dlerror();
    }
    return library;
#endif
}

// An export by its symbol name, or null.
inline void* librarySymbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return ::dlsym(library, name);
#endif
}

inline void unloadLibrary(void* library) {
#if defined(_WIN32)
    ::FreeLibrary(static_cast<HMODULE>(library));
#else
    ::dlclose(library);
#endif
}

}  // namespace testing_support
