#include "pkcs11/pin_text.h"

#include <cstring>

#include <cryptopp/misc.h>

#include "pkcs11/module_error.h"

namespace p11 {
namespace {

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

PinText::PinText(PinText&& other) noexcept : text_(other.text_) {
    if (!other.text_.empty()) {
        CryptoPP::SecureWipeBuffer(other.text_.data(), other.text_.size());
    }
}

PinText::~PinText() {
    if (!text_.empty()) {
        CryptoPP::SecureWipeBuffer(text_.data(), text_.size());
    }
}

std::optional<PinText> pinText(const CK_UTF8CHAR* pin, CK_ULONG length) {
    require(pin != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    if (length > kMaxPinBytes || (length != 0 && std::memchr(pin, 0, length) != nullptr)) {
        return std::nullopt;
    }
    return PinText(std::string(reinterpret_cast<const char*>(pin), length));
}

PinText newPinText(const CodeRule& rule, const CK_UTF8CHAR* pin, CK_ULONG length) {
    require(pin != nullptr, CKR_ARGUMENTS_BAD);
    require(length <= kMaxPinBytes, CKR_PIN_LEN_RANGE);
    CK_ULONG characters = characterCount(pin, length);
    require(characters >= rule.minimum && characters <= rule.maximum, CKR_PIN_LEN_RANGE);
    std::optional<PinText> text = pinText(pin, length);
    require(text.has_value(), CKR_PIN_INVALID);
    return std::move(*text);
}

}  // namespace p11
