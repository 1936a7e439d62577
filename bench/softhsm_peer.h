// SoftHSM2, the peer software token, loaded as any PKCS#11 module is: the library,
// C_GetFunctionList, and the standard calls only. It gets a token folder of
// its own inside the run's work folder (SOFTHSM2_CONF names a config file
// written there), so the machine's own tokens are never touched.
#pragma once

#include <memory>
#include <string>

#include <p11-kit/pkcs11.h>

#include "platform/dynamic_library.h"

#include "bench/rsa_key.h"

namespace bench {

class SoftHsmToken {
public:
    // Loads the module, initialises a new token with `soPin` and `userPin`,
    // and logs the user in on one read-write session.
    SoftHsmToken(const std::string& modulePath, const std::string& workFolder, const std::string& soPin,
                 const std::string& userPin);
    ~SoftHsmToken();
    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    // "2.6", from C_GetInfo.
    std::string libraryVersion() const;

    // Imports the key, with its primes and CRT values, as a private token
    // object labelled by its size.
    void importPrivateKey(const RsaKey& key);
    // The handle of that key now: a logout drops the handles of private
    // objects, and the next login hands out new ones.
    CK_OBJECT_HANDLE findPrivateKey(int bits);
    // C_SignInit and C_Sign with CKM_RSA_X_509: the raw private-key operation.
    Bytes signRaw(CK_OBJECT_HANDLE key, const Bytes& input);

    // A public token data object, and its value read back.
    CK_OBJECT_HANDLE importDataObject(const Bytes& value);
    Bytes readValue(CK_OBJECT_HANDLE object, std::size_t length);

    // The token's PIN check: C_Login, then C_Logout.
    void loginLogout();
    void logout();
    // Logs the user in, when not logged in already.
    void relogin();

private:
    void check(CK_RV result, const char* what) const;

    std::unique_ptr<platform::DynamicLibrary> module_;
    CK_FUNCTION_LIST_PTR functions_ = nullptr;
    CK_SESSION_HANDLE session_ = 0;
    std::string userPin_;
};

}  // namespace bench
