/*
 * Prepares a folder, environment and registry file, loads the driver into them and gives typed
 * access to its exports. The first call to instance() does all the setup, and later calls share
 * that one driver and folder.
 */
#include "tests/support/driver_host.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/machine_registry.h"
#include "tests/support/process_environment.h"

namespace testing_support {

DriverHost& DriverHost::instance() {
    // If the constructor throws, the static stays uninitialised and the next call runs the setup
    // again.
    static DriverHost host;
    return host;
}

DriverHost::DriverHost() {
    // Registry file, environment and current folder come before the library load, so code that
    // runs while loading already finds them in place.
    writeFile(folder_.file("registry.ini"), "");
    setEnvironment("FERRANDEL_DATA_DIR", dataFolder().c_str());
    setEnvironment("ZEV_REGISTRY_FILE", folder_.file("registry.ini").c_str());
    applyRegistryFile(folder_.file("registry.ini"));
    std::error_code error;
    std::filesystem::current_path(folder_.path(), error);
    if (error) {
        throw std::runtime_error("cannot enter the test folder");
    }
    driver_ = std::make_unique<host::DriverLibrary>(FERRANDEL_LIBRARY_PATH);
}

GetMemorySizeFunction DriverHost::getMemorySize() const {
    return reinterpret_cast<GetMemorySizeFunction>(symbol(host::exported::kGetMemorySize));
}

FreeMemoryFunction DriverHost::freeMemory() const {
    return reinterpret_cast<FreeMemoryFunction>(symbol(host::exported::kFreeMemory));
}

WaitForCardEventFunction DriverHost::waitForCardEvent() const {
    return reinterpret_cast<WaitForCardEventFunction>(symbol(host::exported::kWaitForCardEvent));
}

CancelWaitForCardEventFunction DriverHost::cancelWaitForCardEvent() const {
    return reinterpret_cast<CancelWaitForCardEventFunction>(symbol(host::exported::kCancelWaitForCardEvent));
}

CardHandle DriverHost::connectFresh(const std::string& readerName) {
    // Stays null if Connect fails without setting it; the test goes on after the recorded failure.
    CardHandle card = nullptr;
    EXPECT_EQ(VSC_OK, connect()(readerName.c_str(), &card));
    return card;
}

std::string hexOf(const ZEVByteArray& bytes) {
    ZEVByteArray copy(bytes);
    // The returned string holds its own text, so it outlives the local copy.
    return copy.toHexString();
}

ZEVByteArray bytesOf(const std::string& hex) {
    ZEVByteArray bytes;
    bytes.load(hex.c_str());
    return bytes;
}

}  // namespace testing_support
