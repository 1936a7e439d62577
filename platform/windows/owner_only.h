// The security of the files the platform creates: the token folder under
// C:\ProgramData is readable by every user by default, and a token holds
// the PIN hash and private keys, so what is created here grants access to
// the creating user, SYSTEM and the Administrators only, and inherits
// nothing from the folder above.
#pragma once

#include <windows.h>

#include <vector>

namespace platform::windows {

class OwnerOnlySecurity {
public:
    OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    // For CreateFileA and CreateDirectoryA; null when the descriptor could
    // not be built, and the object then gets the default security, which a
    // caller that must not fall back checks with built().
    SECURITY_ATTRIBUTES* attributes() { return built_ ? &attributes_ : nullptr; }
    bool built() const { return built_; }

private:
    std::vector<unsigned char> userSid_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool built_ = false;
};

}  // namespace platform::windows
