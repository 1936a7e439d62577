/*
 * Loads the PKCS#11 module once per process and brings its card to a known state for the tests.
 * The first call of module() prepares the files and environment, loads the library and keeps its
 * function list, which later calls reuse. userSession() then initialises the token and logs in,
 * and the key, attribute and search helpers work on the session it returns. A child uses
 * childUserSession() instead, which leaves the card's contents in place. joinParentsCard() must
 * come before the first module() call, since its flag is read only there.
 */
#include "tests/pkcs11/module_under_test.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/dynamic_library.h"
#include "tests/support/machine_token_folder.h"
#include "tests/support/process_environment.h"

namespace pkcs11_testing {

// Built on first use and the same for the rest of the process. A child forked after that inherits
// the object and so works in its parent's folder.
const testing_support::TempFolder& testFolder() {
    static testing_support::TempFolder folder;
    return folder;
}

std::string tokenFile() {
    return testing_support::tokenFileIn(testing_support::tokenFolderIn(testFolder()), "Virtual Smart Card Reader");
}

namespace {

bool onParentsCard = false;

// Loaded for the whole process, as a client loads a module, and never let
// go: held here, so that a leak check sees it still in use at the end.
platform::DynamicLibrary* loadedModule = nullptr;

void startOnABlankCard() {
    const char* machineFolder = testing_support::machineTokenFolder();
    if (machineFolder == nullptr || onParentsCard) {
        return;
    }
    std::string token = testing_support::tokenFileIn(machineFolder, "Virtual Smart Card Reader");
    // The results are ignored because a missing file is as good as a removed one.
    std::remove(token.c_str());
    std::remove((token + ".lock").c_str());
}

}  // namespace

void joinParentsCard() {
    onParentsCard = true;
}

CK_FUNCTION_LIST& module() {
    // The initialiser runs once. If it throws, the static stays unset and the next call tries
    // again.
    static CK_FUNCTION_LIST* functions = [] {
        startOnABlankCard();
        // The registry file and the environment are set up before the load, so that code running
        // while the library loads already finds the test's settings.
        testing_support::writeFile(testFolder().file("registry.ini"), "");
        testing_support::setEnvironment("FERRANDEL_DATA_DIR", testFolder().file("data").c_str());
        testing_support::setEnvironment("ZEV_REGISTRY_FILE", testFolder().file("registry.ini").c_str());
        testing_support::setEnvironment("FERRANDEL_DRIVER", FERRANDEL_LIBRARY_PATH);
        std::string why;
        loadedModule = platform::DynamicLibrary::load(FERRANDEL_PKCS11_MODULE_PATH, why).release();
        platform::DynamicLibrary* library = loadedModule;
        if (library == nullptr) {
            throw std::runtime_error("cannot load the module: " + why);
        }
        auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(library->symbol("C_GetFunctionList"));
        CK_FUNCTION_LIST* list = nullptr;
        if (getFunctionList == nullptr || getFunctionList(&list) != CKR_OK) {
            throw std::runtime_error("the module hands out no function list");
        }
        return list;
    }();
    return *functions;
}

// Cryptoki takes non-const pointers even for input. Callers pass string literals, so the result
// must go only to calls that do not write through it.
CK_UTF8CHAR_PTR text(const char* value) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(value));
}

CK_ULONG length(const char* value) {
    return std::strlen(value);
}

CK_SESSION_HANDLE childUserSession() {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = 0;
    if (f.C_Initialize(nullptr) != CKR_OK ||
        f.C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK ||
        f.C_Login(session, CKU_USER, text(kUserPin), length(kUserPin)) != CKR_OK) {
        // Leaves without running static destructors, so a forked child does not tear down objects
        // it inherited from its parent.
        std::_Exit(10);
    }
    return session;
}

// The order is fixed: the token is initialised before any session exists, the SO login is needed
// to set the user PIN, and the SO must log out before the user can log in. The checks are
// non-fatal, so after a failure the later calls still run.
CK_SESSION_HANDLE userSession() {
    CK_FUNCTION_LIST& f = module();
    CK_RV initialized = f.C_Initialize(nullptr);
    EXPECT_TRUE(initialized == CKR_OK || initialized == CKR_CRYPTOKI_ALREADY_INITIALIZED);
    // A token label is 32 bytes padded with blanks, with no terminating NUL.
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    EXPECT_EQ(CKR_OK, f.C_InitToken(0, text(kSoPin), length(kSoPin), label));
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(CKR_OK, f.C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(CKR_OK, f.C_Login(session, CKU_SO, text(kSoPin), length(kSoPin)));
    EXPECT_EQ(CKR_OK, f.C_InitPIN(session, text(kUserPin), length(kUserPin)));
    EXPECT_EQ(CKR_OK, f.C_Logout(session));
    EXPECT_EQ(CKR_OK, f.C_Login(session, CKU_USER, text(kUserPin), length(kUserPin)));
    return session;
}

// Generates the pair on the token. Both halves get the same id so that they can be found together,
// and 1024 bits give the 128-byte blocks that the tests' buffers expect.
KeyPair testKey(CK_SESSION_HANDLE session) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 1024;
    CK_BBOOL yes = CK_TRUE;
    char id[] = "k1";
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_MODULUS_BITS, &bits, sizeof bits},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_ID, id, 2},
    };
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_ID, id, 2},
    };
    KeyPair pair;
    EXPECT_EQ(CKR_OK, module().C_GenerateKeyPair(session, &mechanism, publicTemplate, 3, privateTemplate, 2,
                                                 &pair.publicKey, &pair.privateKey));
    return pair;
}

// Asks twice: a null pValue yields only the length, then the sized buffer receives the bytes. An
// error from the first call gives an empty result without failing the test.
Bytes attributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE wanted{type, nullptr, 0};
    if (module().C_GetAttributeValue(session, object, &wanted, 1) != CKR_OK) {
        return {};
    }
    Bytes value(wanted.ulValueLen);
    wanted.pValue = value.data();
    EXPECT_EQ(CKR_OK, module().C_GetAttributeValue(session, object, &wanted, 1));
    return value;
}

// Fetches handles in batches of four until a batch comes back short: five matches take calls of 4
// and 1, four matches take 4 and 0. An empty search matches every object the session can see.
std::vector<CK_OBJECT_HANDLE> findAll(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> search) {
    CK_FUNCTION_LIST& f = module();
    std::vector<CK_OBJECT_HANDLE> found;
    EXPECT_EQ(CKR_OK, f.C_FindObjectsInit(session, search.data(), search.size()));
    CK_OBJECT_HANDLE batch[4];
    CK_ULONG count = 0;
    do {
        EXPECT_EQ(CKR_OK, f.C_FindObjects(session, batch, 4, &count));
        found.insert(found.end(), batch, batch + count);
    } while (count == 4);
    // A session holds one search at a time, so this one must end before the next findAll() on the
    // same session.
    EXPECT_EQ(CKR_OK, f.C_FindObjectsFinal(session));
    return found;
}

}  // namespace pkcs11_testing
