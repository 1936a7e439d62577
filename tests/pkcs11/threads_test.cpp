// Several threads of one application on the card at once: sessions sign
// side by side while other threads log in, make keys, change objects and
// change the PIN;
// two threads on one session, a session closed and the module finalised
// under working threads. Every result is checked; nothing here is timed.
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

CK_SESSION_HANDLE openSession() {
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(CKR_OK, module().C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
    return session;
}

// Signs two bytes and checks the signature through the module; the first
// result other than CKR_OK, else CKR_OK.
CK_RV signAndVerify(CK_SESSION_HANDLE session, const KeyPair& key, int index, int round) {
    CK_FUNCTION_LIST& f = module();
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    CK_BYTE data[2] = {static_cast<CK_BYTE>(index), static_cast<CK_BYTE>(round)};
    CK_BYTE signature[512];
    CK_ULONG length = sizeof signature;
    for (CK_RV result : {f.C_SignInit(session, &mechanism, key.privateKey),
                         f.C_Sign(session, data, sizeof data, signature, &length),
                         f.C_VerifyInit(session, &mechanism, key.publicKey),
                         f.C_Verify(session, data, sizeof data, signature, length)}) {
        if (result != CKR_OK) {
            return result;
        }
    }
    return CKR_OK;
}

KeyPair generateKey(CK_SESSION_HANDLE session, const std::string& id) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 1024;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE publicTemplate[] = {{CKA_MODULUS_BITS, &bits, sizeof bits},
                                     {CKA_TOKEN, &yes, sizeof yes},
                                     {CKA_ID, const_cast<char*>(id.data()), id.size()}};
    CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, sizeof yes},
                                      {CKA_ID, const_cast<char*>(id.data()), id.size()}};
    KeyPair pair;
    EXPECT_EQ(CKR_OK, module().C_GenerateKeyPair(session, &mechanism, publicTemplate, 3, privateTemplate, 2,
                                                 &pair.publicKey, &pair.privateKey));
    return pair;
}

// Signers on sessions of their own until told to stop, each counting the
// signatures that verified and keeping the first failure.
class Signers {
public:
    Signers(int count, const KeyPair& key) : done_(count), failures_(count) {  // each starts at 0, CKR_OK
        for (int index = 0; index < count; ++index) {
            sessions_.push_back(openSession());
        }
        for (int index = 0; index < count; ++index) {
            threads_.emplace_back([this, index, key] {
                for (int round = 0; !stop_ && failures_[index] == CKR_OK; ++round) {
                    failures_[index] = signAndVerify(sessions_[index], key, index, round);
                    done_[index] += failures_[index] == CKR_OK ? 1 : 0;
                }
            });
        }
    }
    // Waits until every signer has made `rounds` signatures, or failed.
    void awaitRounds(int rounds) {
        for (std::size_t index = 0; index < threads_.size(); ++index) {
            while (done_[index] < rounds && failures_[index] == CKR_OK) {
                std::this_thread::yield();
            }
        }
    }
    void awaitFailure(int index) {
        while (failures_[index] == CKR_OK) {
            std::this_thread::yield();
        }
    }
    void stop() {
        stop_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }
    ~Signers() { stop(); }

    CK_SESSION_HANDLE session(int index) const { return sessions_[index]; }
    int done(int index) const { return done_[index]; }
    CK_RV failure(int index) const { return failures_[index]; }

private:
    std::vector<CK_SESSION_HANDLE> sessions_;
    std::vector<std::atomic<int>> done_;
    std::vector<std::atomic<CK_RV>> failures_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The code changePinAndBack sets for a while.
constexpr const char* kChangedPin = "654321";

// A context-specific login while the PIN is changed and changed back: at
// every moment one of the two codes is the card's, and a login with it
// succeeds; a login with the other is refused, never failed.
CK_RV logInWithTheCardsCode(CK_SESSION_HANDLE session) {
    CK_RV result = CKR_PIN_INCORRECT;
    for (int attempt = 0; attempt < 10 && result == CKR_PIN_INCORRECT; ++attempt) {
        for (const char* code : {kUserPin, kChangedPin}) {
            result = module().C_Login(session, CKU_CONTEXT_SPECIFIC, text(code), length(code));
            if (result != CKR_PIN_INCORRECT) {
                break;
            }
        }
    }
    return result;
}

// Verifies the code again with an operation open, as a client asking for
// the PIN before each signature does: a PBKDF2 in the driver each time.
void logInRepeatedly(const KeyPair& key) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = openSession();
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(CKR_OK, f.C_SignInit(session, &mechanism, key.privateKey));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(CKR_OK, logInWithTheCardsCode(session));
    }
    EXPECT_EQ(CKR_PIN_INCORRECT, f.C_Login(session, CKU_CONTEXT_SPECIFIC, text("999999"), 6));
    EXPECT_EQ(CKR_USER_ALREADY_LOGGED_IN, f.C_Login(session, CKU_USER, text(kUserPin), length(kUserPin)));
    EXPECT_EQ(CKR_OK, f.C_CloseSession(session));
}

// A PIN changed and changed back: the card connects again to check each
// save, with the sessions' signatures waiting, not failing.
void changePinAndBack() {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = openSession();
    EXPECT_EQ(CKR_OK, f.C_SetPIN(session, text(kUserPin), length(kUserPin), text(kChangedPin), length(kChangedPin)));
    EXPECT_EQ(CKR_OK, f.C_SetPIN(session, text(kChangedPin), length(kChangedPin), text(kUserPin), length(kUserPin)));
    EXPECT_EQ(CKR_OK, f.C_CloseSession(session));
}

void generateAndUseKeys() {
    CK_SESSION_HANDLE session = openSession();
    for (int round = 0; round < 2; ++round) {
        KeyPair made = generateKey(session, "made" + std::to_string(round));
        EXPECT_EQ(CKR_OK, signAndVerify(session, made, 100, round));
    }
    EXPECT_EQ(CKR_OK, module().C_CloseSession(session));
}

void createFindAndDestroyObjects() {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = openSession();
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    for (int round = 0; round < 4; ++round) {
        std::string label = "note" + std::to_string(round), value = "value " + std::to_string(round);
        CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                               {CKA_TOKEN, round % 2 == 0 ? &yes : &no, 1},
                               {CKA_LABEL, label.data(), label.size()},
                               {CKA_VALUE, value.data(), value.size()}};
        CK_OBJECT_HANDLE object = 0;
        ASSERT_EQ(CKR_OK, f.C_CreateObject(session, data, 4, &object));
        EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{object}, findAll(session, {{CKA_LABEL, label.data(), label.size()}}));
        EXPECT_EQ(CKR_OK, f.C_DestroyObject(session, object));
        EXPECT_TRUE(findAll(session, {{CKA_LABEL, label.data(), label.size()}}).empty());
    }
    EXPECT_EQ(CKR_OK, f.C_CloseSession(session));
}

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

TEST(Pkcs11Threads, SessionsSignWhileOthersLogInMakeKeysChangeObjectsAndThePin) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE setup = userSession();
    KeyPair key = testKey(setup);
    {
        Signers signers(3, key);
        signers.awaitRounds(2);
        std::thread logging([&] { logInRepeatedly(key); });
        std::thread making(generateAndUseKeys);
        std::thread changing(createFindAndDestroyObjects);
        std::thread changingPin(changePinAndBack);
        logging.join();
        making.join();
        changing.join();
        changingPin.join();
        signers.stop();
        for (int index = 0; index < 3; ++index) {
            EXPECT_EQ(CKR_OK, signers.failure(index)) << "signer " << index;
            EXPECT_GE(signers.done(index), 2) << "signer " << index;
        }
    }
    // The keys made meanwhile are on the token, each pair once.
    for (const char* id : {"made0", "made1"}) {
        EXPECT_EQ(2U, findAll(setup, {{CKA_ID, const_cast<char*>(id), std::strlen(id)}}).size()) << id;
    }
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// A client that breaks the rule of one thread per session gets, for each
// call, a whole result or CKR_OPERATION_ACTIVE / CKR_OPERATION_NOT_INITIALIZED
// (the other thread's step took or ended the operation), and every
// signature it gets verifies.
TEST(Pkcs11Threads, TwoThreadsOnOneSessionGetOperationActiveOrAWholeResult) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE setup = userSession();
    KeyPair key = testKey(setup);
    CK_SESSION_HANDLE shared = openSession();
    constexpr int kRounds = 40;
    std::atomic<int> signatures{0};
    std::vector<std::set<CK_RV>> unexpected(2);
    auto work = [&](int index) {
        CK_SESSION_HANDLE checking = openSession();
        CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
        for (int round = 0; round < kRounds; ++round) {
            CK_BYTE data[2] = {static_cast<CK_BYTE>(index), static_cast<CK_BYTE>(round)};
            CK_BYTE signature[128];
            CK_ULONG signatureLength = sizeof signature;
            CK_RV started = f.C_SignInit(shared, &mechanism, key.privateKey);
            if (started != CKR_OK && started != CKR_OPERATION_ACTIVE) {
                unexpected[index].insert(started);
            }
            CK_RV signed_ = f.C_Sign(shared, data, sizeof data, signature, &signatureLength);
            if (signed_ == CKR_OK) {
                ++signatures;
                if (f.C_VerifyInit(checking, &mechanism, key.publicKey) != CKR_OK ||
                    f.C_Verify(checking, data, sizeof data, signature, signatureLength) != CKR_OK) {
                    unexpected[index].insert(CKR_SIGNATURE_INVALID);
                }
            } else if (signed_ != CKR_OPERATION_ACTIVE && signed_ != CKR_OPERATION_NOT_INITIALIZED) {
                unexpected[index].insert(signed_);
            }
        }
        f.C_CloseSession(checking);
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    EXPECT_TRUE(unexpected[0].empty() && unexpected[1].empty());
    EXPECT_GT(signatures.load(), 0);
    // The session is whole: an operation left open by one thread ends with
    // a signature, and the next starts.
    CK_BYTE data[1] = {7}, signature[128];
    CK_ULONG signatureLength = sizeof signature;
    CK_RV leftOver = f.C_Sign(shared, data, 1, signature, &signatureLength);
    EXPECT_TRUE(leftOver == CKR_OK || leftOver == CKR_OPERATION_NOT_INITIALIZED) << leftOver;
    EXPECT_EQ(CKR_OK, signAndVerify(shared, key, 9, 9));
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// A session closed, then the module finalised, while threads sign: each
// signer stops at a clean error, and every signature before it verified.
TEST(Pkcs11Threads, ClosingASessionAndFinalizingUnderSigningThreadsEndThemCleanly) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE setup = userSession();
    KeyPair key = testKey(setup);
    Signers signers(3, key);
    signers.awaitRounds(2);
    EXPECT_EQ(CKR_OK, f.C_CloseSession(signers.session(0)));
    signers.awaitFailure(0);
    signers.awaitRounds(4);
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
    signers.stop();
    EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, signers.failure(0));
    const std::set<CK_RV> clean = {CKR_OK, CKR_SESSION_HANDLE_INVALID, CKR_CRYPTOKI_NOT_INITIALIZED};
    for (int index = 1; index < 3; ++index) {
        EXPECT_TRUE(clean.contains(signers.failure(index))) << "signer " << index << ": " << signers.failure(index);
        EXPECT_GE(signers.done(index), 4) << "signer " << index;
    }
}

}  // namespace
}  // namespace pkcs11_testing
