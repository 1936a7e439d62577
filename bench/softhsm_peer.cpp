/*
 * Sets up a fresh PKCS#11 token and then imports keys, signs, reads objects and logs in and out on
 * it through the module's function list. The constructor does the work that depends on order:
 * configuration, library load, C_Initialize, token, session, PIN and user login. The other token
 * operations share the one session_, and with it the login state and any search or signing in
 * progress. After a logout, relogin() and then findPrivateKey() must come before the next
 * signRaw().
 */
#include "bench/softhsm_peer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench/work_folder.h"

namespace bench {
namespace {

constexpr char kTokenLabel[] = "ferrandel bench peer";

std::string keyLabel(int bits) {
    return "rsa-" + std::to_string(bits);
}

// PKCS#11 takes text through non-const pointers, hence the cast. Nothing is copied, so the string
// must live until the call returns, and its length is passed separately.
CK_UTF8CHAR_PTR utf8(const std::string& text) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text.data()));
}

// The attribute only points at the caller's value, which must outlive each use of the template.
// readValue() also uses it for output: the module then writes through this pointer.
CK_ATTRIBUTE attribute(CK_ATTRIBUTE_TYPE type, const void* value, std::size_t length) {
    return CK_ATTRIBUTE{type, const_cast<void*>(value), static_cast<CK_ULONG>(length)};
}

CK_ATTRIBUTE attribute(CK_ATTRIBUTE_TYPE type, const Bytes& value) {
    return attribute(type, value.data(), value.size());
}

}  // namespace

void SoftHsmToken::check(CK_RV result, const char* what) const {
    if (result != CKR_OK) {
        char text[96];
        // snprintf cuts off a message that does not fit in the 96 bytes, so a long `what` shortens
        // the text and cannot overrun it.
        std::snprintf(text, sizeof text, "SoftHSM2: %s failed: 0x%lx", what, static_cast<unsigned long>(result));
        throw std::runtime_error(text);
    }
}

SoftHsmToken::SoftHsmToken(const std::string& modulePath, const std::string& workFolder,
                           const std::string& soPin, const std::string& userPin)
    : userPin_(userPin) {
    std::string tokenFolder = workFolder + "/softhsm-tokens";
    std::string configFile = workFolder + "/softhsm2.conf";
    if (::mkdir(tokenFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot make the SoftHSM2 token folder");
    }
    writeWhole(configFile, "directories.tokendir = " + tokenFolder +
                               "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n");
    // This has to precede C_Initialize, where SoftHSM2 reads its configuration; otherwise it would
    // work with the machine's default token folder. The final 1 replaces a value inherited from
    // the environment.
    setenv("SOFTHSM2_CONF", configFile.c_str(), 1);

    std::string why;
    module_ = platform::DynamicLibrary::load(modulePath, why);
    if (module_ == nullptr) {
        throw std::runtime_error("cannot load SoftHSM2: " + why);
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(module_->symbol("C_GetFunctionList"));
    if (getFunctionList == nullptr) {
        throw std::runtime_error("SoftHSM2 exports no C_GetFunctionList");
    }
    check(getFunctionList(&functions_), "C_GetFunctionList");
    check(functions_->C_Initialize(nullptr), "C_Initialize");

    // A null list asks for the number of slots only; the second call fills an array of that size.
    // CK_FALSE includes slots without a token present.
    CK_ULONG count = 0;
    check(functions_->C_GetSlotList(CK_FALSE, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(count);
    check(functions_->C_GetSlotList(CK_FALSE, slots.data(), &count), "C_GetSlotList");
    if (count == 0) {
        throw std::runtime_error("SoftHSM2 offers no slot");
    }
    // A PKCS#11 token label is 32 bytes, padded with blanks and without a terminator: here 20
    // characters and 12 spaces. The same array is compared with info.label below, so the padding
    // must match there too.
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, kTokenLabel, sizeof kTokenLabel - 1);
    check(functions_->C_InitToken(slots[0], utf8(soPin), soPin.size(), label), "C_InitToken");

    // An initialised token moves to a slot of its own: find it by its label.
    check(functions_->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
    slots.resize(count);
    check(functions_->C_GetSlotList(CK_TRUE, slots.data(), &count), "C_GetSlotList");
    CK_SLOT_ID tokenSlot = 0;
    bool found = false;
    for (CK_ULONG i = 0; i < count && !found; ++i) {
        CK_TOKEN_INFO info;
        // A slot whose information cannot be read is passed over, since the token may still be in
        // a later one.
        if (functions_->C_GetTokenInfo(slots[i], &info) == CKR_OK &&
            (info.flags & CKF_TOKEN_INITIALIZED) != 0 && std::memcmp(info.label, label, sizeof label) == 0) {
            tokenSlot = slots[i];
            found = true;
        }
    }
    if (!found) {
        throw std::runtime_error("SoftHSM2: the new token is in no slot");
    }
    // Setting the user PIN takes a read-write session with the security officer logged in. The
    // officer must log out again before the user can log in, because a token holds one kind of
    // login at a time.
    check(functions_->C_OpenSession(tokenSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_),
          "C_OpenSession");
    check(functions_->C_Login(session_, CKU_SO, utf8(soPin), soPin.size()), "C_Login (SO)");
    check(functions_->C_InitPIN(session_, utf8(userPin_), userPin_.size()), "C_InitPIN");
    check(functions_->C_Logout(session_), "C_Logout");
    relogin();
}

// The members are destroyed after this body, so module_ is still held while functions_ is called.
// The results are not checked, because check() would throw out of a destructor.
SoftHsmToken::~SoftHsmToken() {
    if (functions_ != nullptr) {
        functions_->C_CloseAllSessions(0);
        functions_->C_Finalize(nullptr);
    }
}

std::string SoftHsmToken::libraryVersion() const {
    CK_INFO info;
    check(functions_->C_GetInfo(&info), "C_GetInfo");
    return std::to_string(info.libraryVersion.major) + "." + std::to_string(info.libraryVersion.minor);
}

// The user must be logged in, as CKA_PRIVATE makes this a private object, and CKA_TOKEN keeps it
// in the token beyond the session. The new handle is not returned: findPrivateKey() looks the key
// up by its label, "rsa-2048" for 2048 bits.
void SoftHsmToken::importPrivateKey(const RsaKey& key) {
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    std::string label = keyLabel(key.bits);
    CK_ATTRIBUTE templ[] = {
        attribute(CKA_CLASS, &keyClass, sizeof keyClass),
        attribute(CKA_KEY_TYPE, &keyType, sizeof keyType),
        attribute(CKA_TOKEN, &yes, sizeof yes),
        attribute(CKA_PRIVATE, &yes, sizeof yes),
        attribute(CKA_SENSITIVE, &yes, sizeof yes),
        attribute(CKA_SIGN, &yes, sizeof yes),
        attribute(CKA_DECRYPT, &yes, sizeof yes),
        attribute(CKA_LABEL, label.data(), label.size()),
        attribute(CKA_MODULUS, key.n),
        attribute(CKA_PUBLIC_EXPONENT, key.e),
        attribute(CKA_PRIVATE_EXPONENT, key.d),
        attribute(CKA_PRIME_1, key.p),
        attribute(CKA_PRIME_2, key.q),
        attribute(CKA_EXPONENT_1, key.dp),
        attribute(CKA_EXPONENT_2, key.dq),
        attribute(CKA_COEFFICIENT, key.qinv),
    };
    CK_OBJECT_HANDLE object = 0;
    check(functions_->C_CreateObject(session_, templ, sizeof templ / sizeof templ[0], &object),
          "C_CreateObject (private key)");
}

CK_OBJECT_HANDLE SoftHsmToken::findPrivateKey(int bits) {
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    std::string label = keyLabel(bits);
    CK_ATTRIBUTE templ[] = {
        attribute(CKA_CLASS, &keyClass, sizeof keyClass),
        attribute(CKA_LABEL, label.data(), label.size()),
    };
    check(functions_->C_FindObjectsInit(session_, templ, 2), "C_FindObjectsInit");
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG count = 0;
    // One handle at most is asked for, so with two keys of the same size the first one found is
    // returned.
    CK_RV found = functions_->C_FindObjects(session_, &object, 1, &count);
    // The search is closed before its result is judged. If a failed C_FindObjects threw first, the
    // search would stay active and the next C_FindObjectsInit on this session would be refused.
    check(functions_->C_FindObjectsFinal(session_), "C_FindObjectsFinal");
    check(found, "C_FindObjects");
    if (count != 1) {
        throw std::runtime_error("SoftHSM2: the imported key is not found");
    }
    return object;
}

// The mechanism adds no padding, so the input must already be a complete block, numerically below
// the modulus.
Bytes SoftHsmToken::signRaw(CK_OBJECT_HANDLE key, const Bytes& input) {
    CK_MECHANISM mechanism{CKM_RSA_X_509, nullptr, 0};
    check(functions_->C_SignInit(session_, &mechanism, key), "C_SignInit");
    // 1024 bytes hold the result of a key of up to 8192 bits. C_Sign sets length to the real size,
    // 256 for a 2048-bit key, and the vector is cut to that.
    Bytes signature(1024);
    CK_ULONG length = signature.size();
    check(functions_->C_Sign(session_, const_cast<unsigned char*>(input.data()), input.size(), signature.data(),
                             &length),
          "C_Sign");
    signature.resize(length);
    return signature;
}

CK_OBJECT_HANDLE SoftHsmToken::importDataObject(const Bytes& value) {
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    static constexpr char kLabel[] = "data-1k";
    CK_ATTRIBUTE templ[] = {
        attribute(CKA_CLASS, &objectClass, sizeof objectClass),
        attribute(CKA_TOKEN, &yes, sizeof yes),
        attribute(CKA_PRIVATE, &no, sizeof no),
        attribute(CKA_LABEL, kLabel, sizeof kLabel - 1),
        attribute(CKA_VALUE, value),
    };
    CK_OBJECT_HANDLE object = 0;
    check(functions_->C_CreateObject(session_, templ, sizeof templ / sizeof templ[0], &object),
          "C_CreateObject (data)");
    return object;
}

// `length` must be at least the size of the stored value: a shorter buffer makes the call fail and
// check() throw, while a longer one is trimmed to ulValueLen.
Bytes SoftHsmToken::readValue(CK_OBJECT_HANDLE object, std::size_t length) {
    Bytes value(length);
    CK_ATTRIBUTE read = attribute(CKA_VALUE, value.data(), value.size());
    check(functions_->C_GetAttributeValue(session_, object, &read, 1), "C_GetAttributeValue");
    value.resize(read.ulValueLen);
    return value;
}

// The user must be logged out beforehand, because an "already logged in" answer counts as a
// failure here, unlike in relogin(). It also ends logged out, so the private key needs a new login
// and a new handle afterwards.
void SoftHsmToken::loginLogout() {
    check(functions_->C_Login(session_, CKU_USER, utf8(userPin_), userPin_.size()), "C_Login");
    check(functions_->C_Logout(session_), "C_Logout");
}

void SoftHsmToken::logout() {
    check(functions_->C_Logout(session_), "C_Logout");
}

void SoftHsmToken::relogin() {
    CK_RV result = functions_->C_Login(session_, CKU_USER, utf8(userPin_), userPin_.size());
    // Being logged in already is the state wanted, so only other results go to check().
    if (result != CKR_USER_ALREADY_LOGGED_IN) {
        check(result, "C_Login");
    }
}

}  // namespace bench
