// A host that ends its use of the driver from an exit handler it set before
// it loaded the driver, as OpenSSL does when it ends the PKCS#11 module:
// the handler runs after the driver's own objects are destroyed at exit.
//
//   ferrandel_exit_handler_host LIBRARY READER
// Prints "connect=S update=S" and, from the exit handler, "late disconnect=S".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ferrandel.h"
#include "tests/support/dynamic_library.h"

namespace {

FerrandelFunction table[FERRANDEL_TABLE_SLOTS];
CardHandle card = nullptr;

void disconnectLate() {
    int32_t status = reinterpret_cast<DisconnectFunction>(table[SLOT_DISCONNECT])(card);
    std::printf("late disconnect=%d\n", status);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY READER\n", argv[0]);
        return 2;
    }
    std::atexit(&disconnectLate);
    std::string error;
    void* library = testing_support::loadLibrary(argv[1], error);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    auto getFunctionList =
        reinterpret_cast<GetFunctionListFunction>(testing_support::librarySymbol(library, "GetFunctionList"));
    getFunctionList(table);
    int32_t connected = reinterpret_cast<ConnectFunction>(table[SLOT_CONNECT])(argv[2], &card);
    ZEVByteArray value;
    value.load("0102");
    int32_t updated = reinterpret_cast<UpdateObjectFunction>(table[SLOT_UPDATE_OBJECT])(card, "obj", 0, value);
    std::printf("connect=%d update=%d\n", connected, updated);
    std::fflush(stdout);
    return 0;
}
