// A disk that fills up under a change: a PIN change that the token file did
// not take is reported and the old code still holds; a key pair whose
// description does not fit leaves nothing behind.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zev2.h"

#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

// In a child: the user's session, then no file may grow past `bytes`, as
// on a disk that is full beyond them. Exits 10 or 11 when that fails.
CK_SESSION_HANDLE sessionWithRoomFor(rlim_t bytes) {
    CK_SESSION_HANDLE session = childUserSession();
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(11);
    }
    return session;
}

TEST(Pkcs11PinChanges, AChangeTheFullDiskRefusedIsDeviceMemoryAndTheOldPinHolds) {
    CK_FUNCTION_LIST& f = module();
    userSession();
    ASSERT_EQ(CKR_OK, f.C_Finalize(nullptr));
    pid_t child = fork();
    if (child == 0) {
        // No file may grow past 16 bytes: every save fails as on a full disk.
        CK_SESSION_HANDLE session = sessionWithRoomFor(16);
        const char* next = "24682468";
        CK_RV changed = f.C_SetPIN(session, text(kUserPin), length(kUserPin), text(next), length(next));
        if (changed != CKR_DEVICE_MEMORY) {
            _exit(12);
        }
        if (f.C_Logout(session) != CKR_OK || f.C_Login(session, CKU_USER, text(next), length(next)) != CKR_PIN_INCORRECT ||
            f.C_Login(session, CKU_USER, text(kUserPin), length(kUserPin)) != CKR_OK) {
            _exit(13);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10: set-up, 12: the change was not CKR_DEVICE_MEMORY, 13: the codes";
    ASSERT_EQ(CKR_OK, f.C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(CKR_OK, f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(CKR_OK, f.C_Login(session, CKU_USER, text(kUserPin), length(kUserPin))) << "the file kept the old PIN";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// The card's object keys, the PIN's and the reader's left out.
std::vector<std::string> cardKeys() {
    ZEVProperties file;
    EXPECT_EQ(ZEV_OK, file.load(tokenFile().c_str()));
    ZEVStringVector keys;
    file.getKeys(keys);
    std::vector<std::string> objects;
    for (uint32_t index = 0; index < keys.size(); ++index) {
        if (!std::string(keys.at(index)).starts_with("__")) {
            objects.emplace_back(keys.at(index));
        }
    }
    return objects;
}

// The lengths of the card objects' lines in the token file, by key.
std::map<std::string, std::size_t> lineLengths() {
    ZEVProperties file;
    EXPECT_EQ(ZEV_OK, file.load(tokenFile().c_str()));
    std::map<std::string, std::size_t> lengths;
    for (const std::string& key : cardKeys()) {
        lengths[key] = key.size() + std::strlen(file.getProperty(key.c_str(), "")) + 2;
    }
    return lengths;
}

CK_RV generate(CK_SESSION_HANDLE session, KeyPair& pair) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 1024;
    CK_BBOOL yes = CK_TRUE;
    char id[] = "full";
    CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_TOKEN, &yes, 1}, {CKA_ID, id, 4}};
    CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1}, {CKA_ID, id, 4}};
    return module().C_GenerateKeyPair(session, &mechanism, publicTemplate, 3, privateTemplate, 2, &pair.publicKey,
                                      &pair.privateKey);
}

TEST(Pkcs11PinChanges, AKeyPairWhoseRecordDoesNotFitLeavesNothing) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    // A first key shows how much room its card objects take, and its
    // records more; it goes again.
    KeyPair first;
    ASSERT_EQ(CKR_OK, generate(session, first));
    std::size_t keyRoom = 0, smallestRecord = ~std::size_t{0};
    for (const auto& [key, size] : lineLengths()) {
        if (key.starts_with("@")) {
            smallestRecord = std::min(smallestRecord, size);
        } else if (key.find('-') != std::string::npos) {
            keyRoom += size;
        }
    }
    ASSERT_EQ(CKR_OK, f.C_DestroyObject(session, first.publicKey));
    ASSERT_EQ(CKR_OK, f.C_DestroyObject(session, first.privateKey));
    ASSERT_EQ(CKR_OK, f.C_Finalize(nullptr));
    std::vector<std::string> before = cardKeys();
    struct stat file {};
    ASSERT_EQ(0, stat(tokenFile().c_str(), &file));
    ASSERT_GT(smallestRecord, 40u);
    pid_t child = fork();
    if (child == 0) {
        // Room for the key's two card objects, not for a record beside them.
        CK_SESSION_HANDLE again = sessionWithRoomFor(static_cast<rlim_t>(file.st_size) + keyRoom + 20);
        KeyPair pair;
        _exit(generate(again, pair) == CKR_DEVICE_MEMORY ? 0 : 12);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "12: the generation was not CKR_DEVICE_MEMORY";
    EXPECT_EQ(before, cardKeys()) << "the failed generation left card objects";
}

}  // namespace
}  // namespace pkcs11_testing
