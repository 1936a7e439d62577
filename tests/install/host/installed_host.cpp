// A host built only from what an installation holds: the headers and
// libzev2 it links, and the driver it loads from the path it was given.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include <ferrandel.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: installed_host DRIVER\n");
        return 2;
    }
    void* driver = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (driver == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    auto getFunctionList = reinterpret_cast<GetFunctionListFunction>(dlsym(driver, "GetFunctionList"));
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
