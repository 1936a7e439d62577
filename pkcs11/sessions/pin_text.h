// PINs as clients pass them: bytes with a length. The driver takes a
// NUL-ended text, so a PIN that holds a NUL byte could only ever be
// compared by its first part; such a PIN is refused.
#pragma once

#include <optional>

#include <cryptopp/secblock.h>
#include <p11-kit/pkcs11.h>

namespace p11 {

// The lengths a new code may take, in characters as a person counts them
// (UTF-8 sequences), the same as the command-line tool's: a card set up
// through either accepts the codes of the other. With no retry counter on
// the card, a short code could simply be tried until it matched.
struct CodeRule {
    CK_ULONG minimum;
    CK_ULONG maximum;
};
inline constexpr CodeRule kUserPinRule{4, 64};
inline constexpr CodeRule kPukRule{8, 64};  // the security officer's PIN

// The most bytes a code given at login may take: each character of the
// longest code in the longest UTF-8 sequence.
inline constexpr CK_ULONG kMaxPinBytes = 4 * 64;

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

// A code to be set under `rule`: CKR_PIN_LEN_RANGE or CKR_PIN_INVALID when unfit.
PinText newPinText(const CodeRule& rule, const CK_UTF8CHAR* pin, CK_ULONG length);

}  // namespace p11
