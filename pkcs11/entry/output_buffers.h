// What entry points hand back in the client's own memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include <p11-kit/pkcs11.h>

namespace p11 {

// Copies a text into a blank-padded field of a PKCS#11 structure.
template <std::size_t Size>
void padded(unsigned char (&field)[Size], const std::string& text) {
    std::memset(field, ' ', Size);
    std::memcpy(field, text.data(), std::min(Size, text.size()));
}

// The two-call protocol for a result of known bytes: a null buffer asks for
// the length, a short one gets CKR_BUFFER_TOO_SMALL and the length.
CK_RV deliver(const unsigned char* data, std::size_t length, CK_BYTE_PTR buffer, CK_ULONG_PTR bufferLength);

}  // namespace p11
