// The names a library exports, as the system's tools list them.
#pragma once

#include <set>
#include <string>

namespace testing_support {

// POSIX: the defined dynamic symbols, as `nm -D --defined-only` lists them.
// Windows: the names in the DLL's export table (what `objdump -p` shows),
// read from the loaded library. Empty, with a test failure, when they cannot
// be listed.
std::set<std::string> exportedNames(const char* libraryPath);

}  // namespace testing_support
