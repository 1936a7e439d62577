/*
 * Hands a finished result to the client by the two-call protocol.
 */
#include "pkcs11/entry/output_buffers.h"

namespace p11 {

CK_RV deliver(const unsigned char* data, std::size_t length, CK_BYTE_PTR buffer, CK_ULONG_PTR bufferLength) {
    if (buffer == nullptr) {
        *bufferLength = length;
        return CKR_OK;
    }
    if (*bufferLength < length) {
        *bufferLength = length;
        return CKR_BUFFER_TOO_SMALL;
    }
    // An empty result may come with a null data pointer, which memcpy must not get.
    if (length != 0) {
        std::memcpy(buffer, data, length);
    }
    *bufferLength = length;
    return CKR_OK;
}

}  // namespace p11
