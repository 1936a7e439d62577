/*
 * Copies a client's PIN into NUL-ended text. pinText answers an unfit PIN with nullopt, while
 * newPinText raises a PKCS#11 error that tells a bad length from a forbidden byte.
 */
#include "pkcs11/pin_text.h"

#include <cstring>

#include "pkcs11/module_error.h"

namespace p11 {

PinText::PinText(const CK_UTF8CHAR* pin, CK_ULONG length) : bytes_(length + 1) {
    if (length != 0) {
        std::memcpy(bytes_.data(), pin, length);
    }
    bytes_[length] = 0;
}

std::optional<PinText> pinText(const CK_UTF8CHAR* pin, CK_ULONG length) {
    require(pin != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    // The length is tested before memchr because pin may be null when length is 0.
    if (length > kMaxPinLength || (length != 0 && std::memchr(pin, 0, length) != nullptr)) {
        return std::nullopt;
    }
    return std::optional<PinText>(std::in_place, pin, length);
}

PinText newPinText(const CK_UTF8CHAR* pin, CK_ULONG length) {
    require(pin != nullptr, CKR_ARGUMENTS_BAD);
    require(length >= kMinPinLength && length <= kMaxPinLength, CKR_PIN_LEN_RANGE);
    require(pinText(pin, length).has_value(), CKR_PIN_INVALID);
    return PinText(pin, length);
}

}  // namespace p11
