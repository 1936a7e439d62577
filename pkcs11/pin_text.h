// PINs as clients pass them: bytes with a length. The driver takes a
// NUL-ended text, so a PIN that holds a NUL byte could only ever be
// compared by its first part; such a PIN is refused.
#pragma once

#include <optional>

#include <cryptopp/secblock.h>
#include <p11-kit/pkcs11.h>

namespace p11 {

inline constexpr CK_ULONG kMinPinLength = 4;
inline constexpr CK_ULONG kMaxPinLength = 255;

// A PIN's NUL-ended text, in storage that is wiped when it goes and is
// never copied.
class PinText {
public:
    PinText(const CK_UTF8CHAR* pin, CK_ULONG length);
    PinText(PinText&&) = default;
    const char* text() const { return reinterpret_cast<const char*>(bytes_.data()); }

private:
    CryptoPP::SecByteBlock bytes_;
};

// nullopt for a PIN with a NUL byte or longer than the module takes.
std::optional<PinText> pinText(const CK_UTF8CHAR* pin, CK_ULONG length);

// A PIN to be set: CKR_PIN_LEN_RANGE or CKR_PIN_INVALID when unfit.
PinText newPinText(const CK_UTF8CHAR* pin, CK_ULONG length);

}  // namespace p11
