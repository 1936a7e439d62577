/*
 * Collects the names a library exports, on Windows by walking the export directory of the loaded
 * image, elsewhere by parsing the output of nm. If the library cannot be loaded or the pipe
 * opened, the test fails and the set is empty.
 */
#include "tests/support/exported_names.h"

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace testing_support {

#if defined(_WIN32)
std::set<std::string> exportedNames(const char* libraryPath) {
    std::set<std::string> names;
    HMODULE library = ::LoadLibraryA(libraryPath);
    EXPECT_NE(nullptr, library) << libraryPath;
    if (library == nullptr) return names;
    const auto* base = reinterpret_cast<const unsigned char*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // A module handle is the address the image is mapped at, and header offsets count from there.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.Size != 0) {
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
        const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            names.insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
        }
        // An export by ordinal alone has no name to collect; 20 functions with 19 names fail here.
        EXPECT_EQ(exports->NumberOfNames, exports->NumberOfFunctions) << "exports without a name";
    }
    ::FreeLibrary(library);
    return names;
}
#else
std::set<std::string> exportedNames(const char* libraryPath) {
    std::set<std::string> names;
    std::string command = std::string("nm -D --defined-only ") + libraryPath;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(nullptr, pipe);
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line such as "0000000000001139 T Connect" splits into three fields; undefined symbols,
        // which have no address, would shift them.
        fields >> address >> type >> name;
        names.insert(name);
    }
    // A nonzero exit status from nm fails the test here.
    EXPECT_EQ(0, pclose(pipe));
    return names;
}
#endif

}  // namespace testing_support
