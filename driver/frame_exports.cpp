// The exports that belong to no subsystem.
#include "driver/guard.h"
#include "ferrandel.h"

int32_t Open() {
    return VSC_OK;
}

void Close() {}

// The driver keeps no memory statistics: the caller's values stay as given.
int32_t GetMemorySize(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) {
    return VSC_OK;
}

int32_t FreeMemory(ZEVByteArray* byteArray) {
    if (byteArray == nullptr) {
        return VSC_OK;
    }
    // Through the virtual destructor: zev2's own code frees it. Whatever
    // happens there, the caller is told nothing went wrong.
    driver::guarded([&] {
        delete byteArray;
        return VSC_OK;
    });
    return VSC_OK;
}
