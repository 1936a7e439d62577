// Taking the message out of a PKCS #1 (v1.5) block.
#pragma once

#include <cstdint>

// The layout is lax on purpose, as hosts of this card expect: 00, a block
// type of 00, 01 or 02, any number (none too) of non-zero pad bytes of any
// value, the separator 00 (the first 00 from position 2 on), the message,
// possibly empty.
//
// A valid block: its message is copied to the start of the message buffer,
// its length stored in *messageLength, and the result is 1. An invalid
// block: 0, and neither the buffer nor the length is written. The buffer
// must hold blockLength - 3 bytes; the capacity in *messageLength is not
// read.
int32_t UnpadPkcs1Block(const unsigned char* block, int32_t blockLength, unsigned char* message,
                        uint32_t* messageLength);
