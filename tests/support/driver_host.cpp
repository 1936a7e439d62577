#include "tests/support/driver_host.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/dynamic_library.h"
#include "tests/support/machine_registry.h"
#include "tests/support/process_environment.h"

namespace testing_support {

// The four exports without a slot, by their C++ symbol names.
namespace symbols {
constexpr const char* kGetMemorySize = "_Z13GetMemorySizePiS_S_S_S_";
constexpr const char* kFreeMemory = "_Z10FreeMemoryP12ZEVByteArray";
constexpr const char* kWaitForCardEvent = "_Z16waitForCardEventPKcPi";
constexpr const char* kCancelWaitForCardEvent = "_Z22cancelWaitForCardEventv";
}  // namespace symbols

DriverHost& DriverHost::instance() {
    static DriverHost host;
    return host;
}

DriverHost::DriverHost() {
    writeFile(folder_.file("registry.ini"), "");
    setEnvironment("FERRANDEL_DATA_DIR", dataFolder().c_str());
    setEnvironment("ZEV_REGISTRY_FILE", folder_.file("registry.ini").c_str());
    applyRegistryFile(folder_.file("registry.ini"));
    std::error_code error;
    std::filesystem::current_path(folder_.path(), error);
    if (error) {
        throw std::runtime_error("cannot enter the test folder");
    }
    std::string why;
    library_ = loadLibrary(FERRANDEL_LIBRARY_PATH, why);
    if (library_ == nullptr) {
        throw std::runtime_error("cannot load the driver: " + why);
    }
    auto getFunctionList = reinterpret_cast<GetFunctionListFunction>(symbol("GetFunctionList"));
    if (getFunctionList == nullptr) {
        throw std::runtime_error("the driver exports no GetFunctionList");
    }
    getFunctionList(table_);
}

void* DriverHost::symbol(const char* name) const {
    return librarySymbol(library_, name);
}

GetMemorySizeFunction DriverHost::getMemorySize() const {
    return reinterpret_cast<GetMemorySizeFunction>(symbol(symbols::kGetMemorySize));
}

FreeMemoryFunction DriverHost::freeMemory() const {
    return reinterpret_cast<FreeMemoryFunction>(symbol(symbols::kFreeMemory));
}

WaitForCardEventFunction DriverHost::waitForCardEvent() const {
    return reinterpret_cast<WaitForCardEventFunction>(symbol(symbols::kWaitForCardEvent));
}

CancelWaitForCardEventFunction DriverHost::cancelWaitForCardEvent() const {
    return reinterpret_cast<CancelWaitForCardEventFunction>(symbol(symbols::kCancelWaitForCardEvent));
}

CardHandle DriverHost::connectFresh(const std::string& readerName) {
    CardHandle card = nullptr;
    EXPECT_EQ(VSC_OK, connect()(readerName.c_str(), &card));
    return card;
}

std::string hexOf(const ZEVByteArray& bytes) {
    ZEVByteArray copy(bytes);
    return copy.toHexString();
}

ZEVByteArray bytesOf(const std::string& hex) {
    ZEVByteArray bytes;
    bytes.load(hex.c_str());
    return bytes;
}

}  // namespace testing_support
