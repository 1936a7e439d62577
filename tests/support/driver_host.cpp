#include "tests/support/driver_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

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
    setenv("FERRANDEL_DATA_DIR", dataFolder().c_str(), 1);
    setenv("ZEV_REGISTRY_FILE", folder_.file("registry.ini").c_str(), 1);
    if (chdir(folder_.path().c_str()) != 0) {
        throw std::runtime_error("cannot enter the test folder");
    }
    library_ = dlopen(FERRANDEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        throw std::runtime_error(std::string("cannot load the driver: ") + dlerror());
    }
    auto getFunctionList = reinterpret_cast<GetFunctionListFunction>(symbol("GetFunctionList"));
    if (getFunctionList == nullptr) {
        throw std::runtime_error("the driver exports no GetFunctionList");
    }
    getFunctionList(table_);
}

void* DriverHost::symbol(const char* name) const {
    return dlsym(library_, name);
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
