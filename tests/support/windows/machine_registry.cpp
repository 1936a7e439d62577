#include "tests/support/machine_registry.h"

#include <windows.h>

#include <sstream>
#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace testing_support {
namespace {

constexpr const char* kKey = "SOFTWARE\\Quillmark\\Merrowin";
constexpr const char* kSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]";

}  // namespace

void applyRegistryFile(const std::string& path) {
    LSTATUS removed = ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
        throw std::runtime_error("cannot remove the configuration key: " + std::to_string(removed));
    }
    if (!fileExists(path)) {
        return;
    }
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create the configuration key");
    }
    std::istringstream lines(readFile(path));
    bool inSection = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') {
            inSection = line == kSection;
            continue;
        }
        std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        ::RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1));
    }
    ::RegCloseKey(key);
}

}  // namespace testing_support
