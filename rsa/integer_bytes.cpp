/*
 * Turns card arrays into integers and integers into byte blocks that are wiped when freed.
 */
#include "rsa/integer_bytes.h"

namespace rsa {

CryptoPP::Integer integerOf(const ZEVByteArray& bytes) {
    // An empty array's content pointer is not touched.
    if (bytes.getLength() == 0) {
        return CryptoPP::Integer::Zero();
    }
    return CryptoPP::Integer(bytes.getContent(), bytes.getLength(), CryptoPP::Integer::UNSIGNED);
}

CryptoPP::SecByteBlock minimalBytesOf(const CryptoPP::Integer& value) {
    // 255 takes one byte, 256 takes two (01 00).
    CryptoPP::SecByteBlock bytes(value.MinEncodedSize(CryptoPP::Integer::UNSIGNED));
    value.Encode(bytes, bytes.size(), CryptoPP::Integer::UNSIGNED);
    return bytes;
}

}  // namespace rsa
