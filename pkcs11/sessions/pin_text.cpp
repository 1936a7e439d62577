/*
 * Copies a client's PIN into NUL-ended text, and checks a new PIN against a rule whose limits
 * count characters, not bytes. Both paths also keep to kMaxPinBytes.
 */
#include "pkcs11/sessions/pin_text.h"

#include <cstring>

#include "pkcs11/base/module_error.h"

namespace p11 {
namespace {

// Counts the bytes that begin a UTF-8 character: C3 A9 is one character, since C3 masks to C0 and
// A9 to 80. The encoding itself is not validated.
CK_ULONG characterCount(const CK_UTF8CHAR* text, CK_ULONG length) {
    CK_ULONG count = 0;
    for (CK_ULONG i = 0; i < length; ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before.
        if ((text[i] & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace

PinText::PinText(const CK_UTF8CHAR* pin, CK_ULONG length) : bytes_(length + 1) {
    if (length != 0) {
        std::memcpy(bytes_.data(), pin, length);
    }
    bytes_[length] = 0;
}

std::optional<PinText> pinText(const CK_UTF8CHAR* pin, CK_ULONG length) {
    require(pin != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    if (length > kMaxPinBytes || (length != 0 && std::memchr(pin, 0, length) != nullptr)) {
        return std::nullopt;
    }
    return std::optional<PinText>(std::in_place, pin, length);
}

PinText newPinText(const CodeRule& rule, const CK_UTF8CHAR* pin, CK_ULONG length) {
    require(pin != nullptr, CKR_ARGUMENTS_BAD);
    // Tested before counting, so the loop never runs over more than kMaxPinBytes.
    require(length <= kMaxPinBytes, CKR_PIN_LEN_RANGE);
    CK_ULONG characters = characterCount(pin, length);
    require(characters >= rule.minimum && characters <= rule.maximum, CKR_PIN_LEN_RANGE);
    // The length has passed by now, so only a NUL byte can fail here.
    require(pinText(pin, length).has_value(), CKR_PIN_INVALID);
    return PinText(pin, length);
}

}  // namespace p11
