// Taking the message out of a PKCS #1 block: any bytes as the block, a
// message buffer of exactly the room the contract promises, and the result
// held against the layout the block must have.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rsa/pkcs1_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const int32_t length = static_cast<int32_t>(size);
    // On the heap and no larger than blockLength - 3: any write past it is
    // caught by AddressSanitizer.
    std::vector<unsigned char> message(size >= 3 ? size - 3 : 0, 0xA5);
    unsigned char* buffer = message.empty() ? nullptr : message.data();
    std::vector<unsigned char> untouched(1);
    if (buffer == nullptr) buffer = untouched.data();  // room for nothing, but a valid pointer
    uint32_t messageLength = 0xDEADBEEF;
    int32_t valid = UnpadPkcs1Block(data, length, buffer, &messageLength);

    // The layout: 00, a type of at most 02, then the first 00 from position 2.
    const uint8_t* separator = size >= 3 && data[0] == 0 && data[1] <= 2
                                   ? static_cast<const uint8_t*>(std::memchr(data + 2, 0, size - 2))
                                   : nullptr;
    if (separator == nullptr) {
        if (valid != 0 || messageLength != 0xDEADBEEF) std::abort();
        for (unsigned char byte : message) {
            if (byte != 0xA5) std::abort();  // an invalid block writes nothing
        }
        return 0;
    }
    std::size_t expected = size - static_cast<std::size_t>(separator - data) - 1;
    if (valid != 1 || messageLength != expected ||
        (expected > 0 && std::memcmp(buffer, separator + 1, expected) != 0)) {
        std::abort();
    }
    return 0;
}
