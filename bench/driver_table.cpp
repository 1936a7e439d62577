/*
 * Points the driver at a token folder and an empty registry file inside the work folder, loads it,
 * and opens cards through its table.
 */
#include "bench/driver_table.h"

#include <cstdlib>
#include <stdexcept>

#include "bench/work_folder.h"

namespace bench {

DriverTable::DriverTable(const std::string& workFolder) : tokenFolder_(workFolder + "/tokens") {
    std::string registryFile = workFolder + "/registry.ini";
    writeWhole(registryFile, "");
    // Set before the library is loaded below, so the driver cannot start with other paths; the 1
    // replaces values inherited from the shell.
    setenv("FERRANDEL_DATA_DIR", tokenFolder_.c_str(), 1);
    setenv("ZEV_REGISTRY_FILE", registryFile.c_str(), 1);

    const char* other = std::getenv("FERRANDEL_BENCH_LIBRARY");
    // A variable that is set but empty counts as not set.
    libraryPath_ = other != nullptr && other[0] != '\0' ? other : FERRANDEL_LIBRARY_PATH;
    driver_ = std::make_unique<host::DriverLibrary>(libraryPath_);
}

CardHandle DriverTable::connectTo(const std::string& readerName) const {
    CardHandle card = nullptr;
    int32_t status = connect()(readerName.c_str(), &card);
    if (status != VSC_OK) {
        throw std::runtime_error("Connect to " + readerName + " failed: " + std::to_string(status));
    }
    return card;
}

}  // namespace bench
