// Several threads of one application on the card at once: the module lets
// one driver call run at a time, so every signature comes out whole.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

TEST(Pkcs11Threads, SessionsOnManyThreadsSignAndSearchAtOnce) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE setup = userSession();
    KeyPair key = testKey(setup);
    constexpr int kThreads = 6;
    constexpr int kRounds = 25;
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            CK_SESSION_HANDLE session = 0;
            if (f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
                return;
            }
            for (int round = 0; round < kRounds; ++round) {
                CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
                CK_BYTE data[2] = {static_cast<CK_BYTE>(index), static_cast<CK_BYTE>(round)};
                CK_BYTE signature[128];
                CK_ULONG length = sizeof signature;
                char id[] = "k1";
                CK_ATTRIBUTE search[] = {{CKA_ID, id, 2}};
                CK_OBJECT_HANDLE found[4];
                CK_ULONG count = 0;
                bool ok = f.C_FindObjectsInit(session, search, 1) == CKR_OK &&
                          f.C_FindObjects(session, found, 4, &count) == CKR_OK &&
                          f.C_FindObjectsFinal(session) == CKR_OK && count == 2 &&
                          f.C_SignInit(session, &mechanism, key.privateKey) == CKR_OK &&
                          f.C_Sign(session, data, sizeof data, signature, &length) == CKR_OK &&
                          f.C_VerifyInit(session, &mechanism, key.publicKey) == CKR_OK &&
                          f.C_Verify(session, data, sizeof data, signature, length) == CKR_OK;
                good[index] += ok ? 1 : 0;
            }
            f.C_CloseSession(session);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int index = 0; index < kThreads; ++index) {
        EXPECT_EQ(kRounds, good[index]) << "thread " << index;
    }
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

}  // namespace
}  // namespace pkcs11_testing
