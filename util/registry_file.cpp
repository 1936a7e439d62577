// ZEVProperties' registry load: every value of a key, each under its name.
#include "file_io.h"
#include "platform/machine_registry.h"
#include "zev2.h"

int32_t ZEVProperties::load(ZEVRegistryRoot root, const char* subkey) {
    if (root != ZEV_HKEY_LOCAL_MACHINE || subkey == nullptr) {
        return ZEV_OK;
    }
    platform::FileResult result =
        platform::readMachineRegistryKey(subkey, [this](std::string_view name, std::string_view value) {
            std::string key(name);
            zev::SecureString text(value);
            putProperty(key.c_str(), text.c_str());
        });
    return zev::resultOf(result, ZEV_E_READ_FAULT);
}
