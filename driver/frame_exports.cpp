// The exports that belong to no subsystem.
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
    try {
        delete byteArray;  // through the virtual destructor: zev2's own code frees it
    } catch (...) {
    }
    return VSC_OK;
}
