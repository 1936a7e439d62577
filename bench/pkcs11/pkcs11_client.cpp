/*
 * Drives one PKCS#11 module through its function table and reports failed calls as exceptions by
 * way of check. The constructor loads and initialises the module; initializeToken or
 * openUserSession must follow, because they set slot_ and session_ and log the user in, on which
 * the searches, the key import and openSession depend. Threads that sign at once each take a
 * session from openSession. The destructor finalises the module but leaves its code loaded.
 */
#include "bench/pkcs11/pkcs11_client.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pkcs11_bench {
namespace {

// PKCS#11 takes non-const pointers with a separate length, so no closing NUL is needed; the string
// must outlive the call.
CK_UTF8CHAR_PTR utf8(const std::string& text) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text.data()));
}

}  // namespace

// CKM_RSA_PKCS pads its input but does not hash it, so the caller supplies the whole structure: 19
// fixed bytes and 32 filler bytes in the digest's place, 51 in all.
Bytes digestInfo() {
    Bytes info = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                  0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    info.insert(info.end(), 32, 0xab);
    return info;
}

Pkcs11Client::Pkcs11Client(const std::string& modulePath) {
    std::string why;
    library_ = platform::DynamicLibrary::load(modulePath, why);
    if (library_ == nullptr) {
        throw std::runtime_error("cannot load " + modulePath + ": " + why);
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(library_->symbol("C_GetFunctionList"));
    if (getFunctionList == nullptr) {
        throw std::runtime_error(modulePath + " exports no C_GetFunctionList");
    }
    check(getFunctionList(&functions_), "C_GetFunctionList");
    // Threads sign at once: a module is told it may lock with the system's
    // own primitives (SoftHSM2 takes no locks without it).
    CK_C_INITIALIZE_ARGS arguments{};
    arguments.flags = CKF_OS_LOCKING_OK;
    check(functions_->C_Initialize(&arguments), "C_Initialize");
}

Pkcs11Client::~Pkcs11Client() {
    if (functions_ != nullptr) {
        // Ends the sessions still open, so session_ and those from openSession need no closing of
        // their own.
        functions_->C_Finalize(nullptr);
    }
    // The module stays loaded to the end of the process: what a module
    // leaves behind (exit handlers, threads) must still find its code.
    static_cast<void>(library_.release());
}

void Pkcs11Client::check(CK_RV result, const char* what) const {
    if (result != CKR_OK) {
        char text[128];
        std::snprintf(text, sizeof text, "%s failed: 0x%lx", what, static_cast<unsigned long>(result));
        throw std::runtime_error(text);
    }
}

// Returns the first slot with an initialised token whose label starts with the given text; an
// empty label accepts any. Token labels are 32 bytes without a NUL, hence memcmp over at most 32.
// A slot whose token info cannot be read is skipped.
CK_SLOT_ID Pkcs11Client::tokenSlot(const std::string& label) {
    CK_ULONG count = 0;
    // A null list asks for the count alone; the second call fills a vector of that size.
    check(functions_->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(count);
    check(functions_->C_GetSlotList(CK_TRUE, slots.data(), &count), "C_GetSlotList");
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info;
        if (functions_->C_GetTokenInfo(slot, &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED) != 0 &&
            (label.empty() || std::memcmp(info.label, label.data(), std::min<std::size_t>(32, label.size())) == 0)) {
            return slot;
        }
    }
    throw std::runtime_error("no initialised token");
}

void Pkcs11Client::initializeToken(const std::string& soPin, const std::string& userPin, const std::string& label) {
    CK_ULONG count = 0;
    check(functions_->C_GetSlotList(CK_FALSE, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(count);
    check(functions_->C_GetSlotList(CK_FALSE, slots.data(), &count), "C_GetSlotList");
    if (slots.empty()) {
        throw std::runtime_error("no slot");
    }
    // The label field is 32 bytes filled up with blanks and has no NUL; a longer label is cut.
    CK_UTF8CHAR padded[32];
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, label.data(), std::min(sizeof padded, label.size()));
    check(functions_->C_InitToken(slots[0], utf8(soPin), soPin.size(), padded), "C_InitToken");
    // SoftHSM2 moves an initialised token to a slot of its own.
    CK_SESSION_HANDLE session = 0;
    check(functions_->C_OpenSession(tokenSlot(label), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
          "C_OpenSession");
    // C_InitPIN works only in a read/write session with the security officer logged in.
    check(functions_->C_Login(session, CKU_SO, utf8(soPin), soPin.size()), "C_Login (SO)");
    check(functions_->C_InitPIN(session, utf8(userPin), userPin.size()), "C_InitPIN");
    // Login state is shared by all sessions with the token, so the user's login in openUserSession
    // would be refused while the officer is still logged in.
    check(functions_->C_Logout(session), "C_Logout");
    check(functions_->C_CloseSession(session), "C_CloseSession");
    openUserSession(userPin);
}

void Pkcs11Client::openUserSession(const std::string& userPin) {
    slot_ = tokenSlot("");
    check(functions_->C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_),
          "C_OpenSession");
    check(functions_->C_Login(session_, CKU_USER, utf8(userPin), userPin.size()), "C_Login");
}

CK_OBJECT_HANDLE Pkcs11Client::findById(CK_OBJECT_CLASS objectClass, const Bytes& id) {
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &objectClass, sizeof objectClass},
        {CKA_ID, const_cast<unsigned char*>(id.data()), id.size()},
    };
    check(functions_->C_FindObjectsInit(session_, search, 2), "C_FindObjectsInit");
    // Room for two handles is enough to tell a unique match from a duplicate. The search is closed
    // before the count is judged, so the exception leaves no search active on the session.
    CK_OBJECT_HANDLE found[2];
    CK_ULONG count = 0;
    check(functions_->C_FindObjects(session_, found, 2, &count), "C_FindObjects");
    check(functions_->C_FindObjectsFinal(session_), "C_FindObjectsFinal");
    if (count != 1) {
        throw std::runtime_error("the object is not found once");
    }
    return found[0];
}

// Counts at most four matches: with more the result stays 4, enough for a caller that wants
// exactly one.
CK_ULONG Pkcs11Client::countById(const Bytes& id) {
    CK_ATTRIBUTE search[] = {{CKA_ID, const_cast<unsigned char*>(id.data()), id.size()}};
    check(functions_->C_FindObjectsInit(session_, search, 1), "C_FindObjectsInit");
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    check(functions_->C_FindObjects(session_, found, 4, &count), "C_FindObjects");
    check(functions_->C_FindObjectsFinal(session_), "C_FindObjectsFinal");
    return count;
}

// c must hold eight parts in the order n, e, d, p, q, dp, dq, qinv. The new handle is not
// returned; the caller gets it by findById with the same id.
void Pkcs11Client::importPrivateKey(const std::vector<Bytes>& c, const Bytes& id) {
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    auto bytes = [](const Bytes& value) { return const_cast<unsigned char*>(value.data()); };
    CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, &keyClass, sizeof keyClass}, {CKA_KEY_TYPE, &keyType, sizeof keyType},
        {CKA_TOKEN, &yes, 1}, {CKA_PRIVATE, &yes, 1}, {CKA_SIGN, &yes, 1},
        {CKA_ID, bytes(id), id.size()},
        {CKA_MODULUS, bytes(c[0]), c[0].size()}, {CKA_PUBLIC_EXPONENT, bytes(c[1]), c[1].size()},
        {CKA_PRIVATE_EXPONENT, bytes(c[2]), c[2].size()}, {CKA_PRIME_1, bytes(c[3]), c[3].size()},
        {CKA_PRIME_2, bytes(c[4]), c[4].size()}, {CKA_EXPONENT_1, bytes(c[5]), c[5].size()},
        {CKA_EXPONENT_2, bytes(c[6]), c[6].size()}, {CKA_COEFFICIENT, bytes(c[7]), c[7].size()},
    };
    CK_OBJECT_HANDLE object = 0;
    check(functions_->C_CreateObject(session_, templ, sizeof templ / sizeof templ[0], &object), "C_CreateObject");
}

Bytes Pkcs11Client::sign(CK_OBJECT_HANDLE key, const Bytes& data) {
    return sign(session_, key, data);
}

// A session carries one signing operation from C_SignInit to C_Sign, so threads must not share a
// session here.
Bytes Pkcs11Client::sign(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const Bytes& data) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    check(functions_->C_SignInit(session, &mechanism, key), "C_SignInit");
    // 512 bytes hold a signature of up to 4096 bits. length goes in as the capacity and comes back
    // as the size written, so a 2048-bit key leaves 256 bytes.
    Bytes signature(512);
    CK_ULONG length = signature.size();
    check(functions_->C_Sign(session, const_cast<unsigned char*>(data.data()), data.size(), signature.data(), &length),
          "C_Sign");
    signature.resize(length);
    return signature;
}

// Needs slot_ from openUserSession. No login follows, because the new session shares the one made
// there.
CK_SESSION_HANDLE Pkcs11Client::openSession() {
    CK_SESSION_HANDLE session = 0;
    check(functions_->C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
          "C_OpenSession");
    return session;
}

}  // namespace pkcs11_bench
