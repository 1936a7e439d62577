#include "pkcs11/pin_text.h"

#include <cstring>

#include "pkcs11/module_error.h"

namespace p11 {

std::optional<std::string> pinText(const CK_UTF8CHAR* pin, CK_ULONG length) {
    require(pin != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    if (length > kMaxPinLength || (length != 0 && std::memchr(pin, 0, length) != nullptr)) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(pin), length);
}

std::string newPinText(const CK_UTF8CHAR* pin, CK_ULONG length) {
    require(pin != nullptr, CKR_ARGUMENTS_BAD);
    require(length >= kMinPinLength && length <= kMaxPinLength, CKR_PIN_LEN_RANGE);
    std::optional<std::string> text = pinText(pin, length);
    require(text.has_value(), CKR_PIN_INVALID);
    return *text;
}

}  // namespace p11
