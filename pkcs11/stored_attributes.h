// Attribute values as the module stores them on the card, in the v1
// catalogue and in each object's record: all integers big-endian,
//   u16  attribute count    at most kMaxAttributes
//   per attribute: u32 type, u16 length (at most kMaxValueLength), the value
// A CK_ULONG value is written as 8 bytes, a CK_BBOOL as one, so a token
// reads the same wherever CK_ULONG is narrower. A type occurs at most once.
#pragma once

#include <cstddef>

#include "pkcs11/attributes.h"

namespace p11 {

inline constexpr std::size_t kMaxAttributes = 64;
inline constexpr std::size_t kMaxValueLength = 8192;

// Reads fixed-width numbers and byte runs off a buffer; every call is false
// once the buffer would be overrun.
class StoredReader {
public:
    StoredReader(const unsigned char* data, std::size_t length) : data_(data), left_(length) {}

    bool take(std::size_t count, const unsigned char*& at);
    bool number(std::size_t width, unsigned long long& value);
    bool done() const { return left_ == 0; }
    std::size_t left() const { return left_; }

private:
    const unsigned char* data_;
    std::size_t left_;
};

void putNumber(Bytes& out, unsigned long long value, std::size_t width);

// false for a value list that is damaged: a length past the end, a type
// twice, a CK_ULONG that does not fit.
bool readStoredAttributes(StoredReader& reader, Attributes& attributes);
void writeStoredAttributes(Bytes& out, const Attributes& attributes);

}  // namespace p11
