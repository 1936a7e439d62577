// A host built from what an installation holds: the headers and libzev2 it
// links, and the driver it loads from the path it was given. The one file
// of the project's own it compiles in is the platform's library loader,
// which holds no part of the driver.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <ferrandel.h>

#include "platform/dynamic_library.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: installed_host DRIVER\n");
        return 2;
    }
    std::string why;
    std::unique_ptr<platform::DynamicLibrary> driver = platform::DynamicLibrary::load(argv[1], why);
    if (driver == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    auto getFunctionList = reinterpret_cast<GetFunctionListFunction>(driver->symbol("GetFunctionList"));
    if (getFunctionList == nullptr) {
        std::fprintf(stderr, "no GetFunctionList\n");
        return 1;
    }
    FerrandelFunction table[FERRANDEL_TABLE_SLOTS] = {};
    getFunctionList(table);
    ZEVStringVector readers;
    int32_t status = reinterpret_cast<GetSlotListFunction>(table[SLOT_GET_SLOT_LIST])(readers);
    if (status != VSC_OK || readers.size() != 1) {
        std::fprintf(stderr, "GetSlotList: %d, %u readers\n", status, readers.size());
        return 1;
    }
    std::printf("%s\n", readers.at(0));
    return 0;
}
