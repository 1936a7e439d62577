// PINs as clients pass them: bytes with a length. The driver takes a
// NUL-ended text, so a PIN that holds a NUL byte could only ever be
// compared by its first part; such a PIN is refused.
#pragma once

#include <optional>
#include <string>

#include <p11-kit/pkcs11.h>

namespace p11 {

inline constexpr CK_ULONG kMinPinLength = 4;
inline constexpr CK_ULONG kMaxPinLength = 255;

// A PIN's text, wiped when it goes.
class PinText {
public:
    explicit PinText(std::string text) : text_(std::move(text)) {}
    PinText(const PinText&) = delete;
    PinText& operator=(const PinText&) = delete;
    // A copy, and the other's bytes wiped: a moved short string would leave
    // its bytes in place.
    PinText(PinText&& other) noexcept;
    ~PinText();
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// nullopt for a PIN with a NUL byte or longer than the module takes.
std::optional<PinText> pinText(const CK_UTF8CHAR* pin, CK_ULONG length);

// A PIN to be set: CKR_PIN_LEN_RANGE or CKR_PIN_INVALID when unfit.
PinText newPinText(const CK_UTF8CHAR* pin, CK_ULONG length);

}  // namespace p11
