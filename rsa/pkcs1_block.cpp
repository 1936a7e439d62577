/*
 * Finds the separator that ends the padding and copies out what follows it, writing to the caller
 * only after every check has passed.
 */
#include "rsa/pkcs1_block.h"

#include <cstring>

namespace {

constexpr unsigned char kHighestBlockType = 0x02;
constexpr int32_t kFirstPadPosition = 2;

}  // namespace

int32_t UnpadPkcs1Block(const unsigned char* block, int32_t blockLength, unsigned char* message,
                        uint32_t* messageLength) {
    // The shortest block is 00, type, 00; this also stops negative lengths before the casts below.
    if (blockLength < 3) {
        return 0;
    }
    if (block[0] != 0x00 || block[1] > kHighestBlockType) {
        return 0;
    }
    const void* separator = std::memchr(block + kFirstPadPosition, 0x00,
                                        static_cast<std::size_t>(blockLength - kFirstPadPosition));
    if (separator == nullptr) {
        return 0;
    }
    int32_t separatorPosition = static_cast<int32_t>(static_cast<const unsigned char*>(separator) - block);
    // For 00 02 AA BB 00 4D the separator is at 4, so the length is 6 - 4 - 1 = 1.
    uint32_t length = static_cast<uint32_t>(blockLength - separatorPosition - 1);
    if (length > 0) {
        std::memcpy(message, block + separatorPosition + 1, length);
    }
    *messageLength = length;
    return 1;
}
