// A PKCS#11 module as any client loads it: the library loaded, C_GetFunctionList and
// the standard calls only. The same code drives the ferrandel module and
// SoftHSM2, so both are timed through identical calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "platform/dynamic_library.h"

namespace pkcs11_bench {

using Bytes = std::vector<unsigned char>;

// A SHA-256 DigestInfo: what a client hands C_Sign with CKM_RSA_PKCS.
Bytes digestInfo();

class Pkcs11Client {
public:
    explicit Pkcs11Client(const std::string& modulePath);
    ~Pkcs11Client();
    Pkcs11Client(const Pkcs11Client&) = delete;
    Pkcs11Client& operator=(const Pkcs11Client&) = delete;

    CK_FUNCTION_LIST& functions() { return *functions_; }
    void check(CK_RV result, const char* what) const;

    // Initialises the token in the first slot with `soPin` and `userPin`;
    // afterwards one read-write session is open and the user logged in.
    void initializeToken(const std::string& soPin, const std::string& userPin, const std::string& label);
    // Logs the user in on a session of the first slot that has a token.
    void openUserSession(const std::string& userPin);

    // The one object of `objectClass` with this CKA_ID.
    CK_OBJECT_HANDLE findById(CK_OBJECT_CLASS objectClass, const Bytes& id);
    // C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal by CKA_ID; the count found.
    CK_ULONG countById(const Bytes& id);
    void importPrivateKey(const std::vector<Bytes>& components, const Bytes& id);
    // C_SignInit and C_Sign with CKM_RSA_PKCS, on the user's session or
    // on another.
    Bytes sign(CK_OBJECT_HANDLE key, const Bytes& data);
    Bytes sign(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const Bytes& data);
    // Another read-write session on the user's token, which shares the login.
    CK_SESSION_HANDLE openSession();

private:
    CK_SLOT_ID tokenSlot(const std::string& label);

    std::unique_ptr<platform::DynamicLibrary> library_;
    CK_FUNCTION_LIST* functions_ = nullptr;
    CK_SESSION_HANDLE session_ = 0;
    CK_SLOT_ID slot_ = 0;
};

}  // namespace pkcs11_bench
