// The configuration from the real registry, HKEY_LOCAL_MACHINE.
//
// Only values stored as text (REG_SZ, and REG_EXPAND_SZ, which is taken as
// stored, unexpanded) are read; a value of any other type (a number, bytes,
// a list of texts) is passed over, so it reads as absent. A text is cut at
// its first NUL: it need not end in one, and may hold more after it.
#include "platform/machine_registry.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

class OpenKey {
public:
    explicit OpenKey(HKEY key) : key_(key) {}
    ~OpenKey() { ::RegCloseKey(key_); }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_;
};

std::string_view upToNul(const char* data, DWORD size) {
    std::string_view text(data, size);
    return text.substr(0, text.find('\0'));
}

}  // namespace

FileResult readMachineRegistryKey(const char* subkey, ReadBuffer& scratch, const RegistryValueVisitor& visit) {
    HKEY opened = nullptr;
    LSTATUS status = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
        return FileResult::Ok;
    }
    if (status != ERROR_SUCCESS) {
        return status == ERROR_ACCESS_DENIED ? FileResult::AccessDenied : FileResult::ReadFault;
    }
    OpenKey key(opened);

    DWORD valueCount = 0, longestName = 0;
    status = ::RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount,
                                &longestName, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        return FileResult::ReadFault;
    }
    std::vector<char> name(longestName + 1);
    // Values are read into the caller's storage: one may be the default PIN.
    char* data = nullptr;
    FileResult result = FileResult::Ok;
    for (DWORD index = 0; index < valueCount; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD type = 0;
        status = ::RegEnumValueA(key.get(), index, name.data(), &nameSize, nullptr, &type, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            result = FileResult::ReadFault;
            continue;
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            continue;
        }
        const std::string valueName(name.data(), nameSize);
        std::string lowerName = valueName;
        ::CharLowerBuffA(lowerName.data(), static_cast<DWORD>(lowerName.size()));
        // The value may change between the size query and the read.
        for (;;) {
            DWORD size = 0;
            status = ::RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
            if (status != ERROR_SUCCESS) break;
            data = scratch.resize(size + 1);
            std::fill(data, data + size + 1, '\0');
            status = ::RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &size);
            if (status == ERROR_MORE_DATA) continue;
            if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
                visit(lowerName, upToNul(data, size));
            }
            break;
        }
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            result = FileResult::ReadFault;
        }
    }
    return result;
}

}  // namespace platform
