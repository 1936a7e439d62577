// A host that ends its use of the driver from an exit handler it set before
// it loaded the driver, as OpenSSL does when it ends the PKCS#11 module:
// the handler runs after the driver's own objects are destroyed at exit.
//
//   ferrandel_exit_handler_host LIBRARY READER
// Prints "connect=S update=S" and, from the exit handler, "late disconnect=S".
#include <cstdio>
#include <cstdlib>

#include "host/driver_library.h"

namespace {

// Never unloaded: the exit handler calls into it after main has returned.
host::DriverLibrary* driver = nullptr;
CardHandle card = nullptr;

void disconnectLate() {
    int32_t status = driver->get<SLOT_DISCONNECT>()(card);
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
    try {
        driver = new host::DriverLibrary(argv[1]);
    } catch (const host::LoadFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
    int32_t connected = driver->get<SLOT_CONNECT>()(argv[2], &card);
    ZEVByteArray value;
    value.load("0102");
    int32_t updated = driver->get<SLOT_UPDATE_OBJECT>()(card, "obj", 0, value);
    std::printf("connect=%d update=%d\n", connected, updated);
    std::fflush(stdout);
    return 0;
}
