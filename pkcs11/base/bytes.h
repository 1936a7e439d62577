// Byte strings as the module passes them around. Secrets (plaintexts,
// PINs) travel in CryptoPP::SecByteBlock, which wipes itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace p11 {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes bytesOf(const void* data, std::size_t length) {
    const auto* begin = static_cast<const unsigned char*>(data);
    return Bytes(begin, begin + length);
}

}  // namespace p11
