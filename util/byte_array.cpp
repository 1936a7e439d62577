/*
 * Holds a run of bytes and turns it to and from hex text. Both append forms add to bytes_, while
 * load replaces it and ends with either the whole decoded text or nothing. The hex text is built
 * anew from bytes_ at each request and kept in the object.
 */
#include <cstring>

#include "zev2.h"

namespace {

int hexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

}  // namespace

ZEVByteArray::ZEVByteArray() = default;

// The hex text is not copied; toHexString builds it when asked.
ZEVByteArray::ZEVByteArray(const ZEVByteArray& other) : bytes_(other.bytes_) {}

ZEVByteArray::ZEVByteArray(const unsigned char* bytes, uint32_t count) {
    append(bytes, count);
}

ZEVByteArray::~ZEVByteArray() = default;

const unsigned char* ZEVByteArray::getContent() const {
    return bytes_.data();
}

uint32_t ZEVByteArray::getLength() const {
    return static_cast<uint32_t>(bytes_.size());
}

void ZEVByteArray::append(const unsigned char* bytes, uint32_t count) {
    if (count > 0) {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
    }
}

void ZEVByteArray::append(unsigned char byte) {
    bytes_.push_back(byte);
}

void ZEVByteArray::load(const char* hexText) {
    bytes_.clear();
    if (hexText == nullptr) {
        return;
    }
    std::size_t digits = std::strlen(hexText);
    // With an odd count the first digit stands alone, as if a 0 preceded it.
    zev::SecureBytes decoded((digits + 1) / 2);
    std::size_t digit = 0;
    // "ABC" gives two bytes: index 0 takes only A, as its low digit, for 0x0A, and index 1 takes B
    // and C for 0xBC.
    for (std::size_t index = 0; index < decoded.size(); ++index) {
        int high = 0;
        if (index > 0 || digits % 2 == 0) {
            high = hexDigitValue(hexText[digit++]);
        }
        int low = hexDigitValue(hexText[digit++]);
        if (high < 0 || low < 0) {
            // bytes_ was cleared above, so one bad digit leaves the array empty.
            return;
        }
        decoded[index] = static_cast<unsigned char>(high << 4 | low);
    }
    bytes_.swap(decoded);
}

const char* ZEVByteArray::toHexString() {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hexText_.clear();
    hexText_.reserve(bytes_.size() * 2);
    for (unsigned char byte : bytes_) {
        hexText_.push_back(kDigits[byte >> 4]);
        hexText_.push_back(kDigits[byte & 0x0F]);
    }
    // Points into hexText_, so the next call rewrites what an earlier caller still holds.
    return hexText_.c_str();
}
