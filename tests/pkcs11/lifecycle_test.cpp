// Initialisation as the standard has it: calls before C_Initialize, its
// arguments, a second call, a child of fork that initialises again, and a
// blocking wait for a slot event that C_Finalize ends.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

// These four do nothing and exclude no thread. They only serve as non-null pointers for the
// argument combinations below.
CK_RV createMutex(CK_VOID_PTR_PTR) { return CKR_OK; }
CK_RV destroyMutex(CK_VOID_PTR) { return CKR_OK; }
CK_RV lockMutex(CK_VOID_PTR) { return CKR_OK; }
CK_RV unlockMutex(CK_VOID_PTR) { return CKR_OK; }

// Goes through the module's states in order, so it needs a process in which no earlier test has
// left the module initialised.
TEST(Pkcs11Lifecycle, InitializeAndFinalizeAsTheStandardSays) {
    CK_FUNCTION_LIST& f = module();
    CK_INFO info;
    EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, f.C_GetInfo(&info));
    CK_ULONG count = 0;
    EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, f.C_GetSlotList(CK_FALSE, nullptr, &count));

    int reserved = 0;
    CK_C_INITIALIZE_ARGS withReserved{nullptr, nullptr, nullptr, nullptr, 0, &reserved};
    EXPECT_EQ(CKR_ARGUMENTS_BAD, f.C_Initialize(&withReserved));
    // One function of the four: the standard wants all or none. CKF_OS_LOCKING_OK is set, so the
    // incomplete set is the only thing to refuse.
    CK_C_INITIALIZE_ARGS someFunctions{createMutex, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr};
    EXPECT_EQ(CKR_ARGUMENTS_BAD, f.C_Initialize(&someFunctions));
    // All four functions without CKF_OS_LOCKING_OK mean that the module must lock with them alone,
    // which it declines.
    CK_C_INITIALIZE_ARGS onlyTheirLocks{createMutex, destroyMutex, lockMutex, unlockMutex, 0, nullptr};
    EXPECT_EQ(CKR_CANT_LOCK, f.C_Initialize(&onlyTheirLocks));
    // With both functions and flag given the module may choose the system's locks, so the same
    // four pointers are now accepted.
    CK_C_INITIALIZE_ARGS osLocking{createMutex, destroyMutex, lockMutex, unlockMutex, CKF_OS_LOCKING_OK, nullptr};
    ASSERT_EQ(CKR_OK, f.C_Initialize(&osLocking));
    EXPECT_EQ(CKR_CRYPTOKI_ALREADY_INITIALIZED, f.C_Initialize(nullptr));
    ASSERT_EQ(CKR_OK, f.C_GetInfo(&info));
    EXPECT_EQ(2, info.cryptokiVersion.major);
    EXPECT_EQ(40, info.cryptokiVersion.minor);

    // The refused call must leave the module initialised, or the C_Finalize after it would not
    // return CKR_OK.
    EXPECT_EQ(CKR_ARGUMENTS_BAD, f.C_Finalize(&reserved));
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
    EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, f.C_Finalize(nullptr));
    EXPECT_EQ(CKR_OK, f.C_Initialize(nullptr)) << "the module initialises again after C_Finalize";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// Exit codes of the child: which step failed.
enum ChildStep { kChildOk, kStillInitialized, kInitializeFailed, kSessionFailed, kTokenInfoFailed };

TEST(Pkcs11Lifecycle, AChildOfForkInitializesAgain) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork: every process starts the module afresh";
#else
    CK_FUNCTION_LIST& f = module();
    ASSERT_EQ(CKR_OK, f.C_Initialize(nullptr));
    // Opened before the fork, so that the child inherits a module with live state and the parent
    // has something to lose.
    CK_SESSION_HANDLE parentSession = 0;
    ASSERT_EQ(CKR_OK, f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &parentSession));

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CK_ULONG count = 0;
        // The child's memory is a copy in which the module was initialised; it must notice that it
        // is in another process and ask for C_Initialize again.
        if (f.C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_CRYPTOKI_NOT_INITIALIZED) {
            // The child reports by exit code and leaves with _exit: a failed ASSERT would only
            // return from the test and let the child run on as a second test runner.
            _exit(kStillInitialized);
        }
        if (f.C_Initialize(nullptr) != CKR_OK) {
            _exit(kInitializeFailed);
        }
        CK_SESSION_HANDLE session = 0;
        if (f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
            _exit(kSessionFailed);
        }
        CK_TOKEN_INFO info;
        if (f.C_GetTokenInfo(0, &info) != CKR_OK || f.C_Finalize(nullptr) != CKR_OK) {
            _exit(kTokenInfoFailed);
        }
        _exit(kChildOk);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(kChildOk, WEXITSTATUS(status));
    CK_SESSION_INFO info;
    EXPECT_EQ(CKR_OK, f.C_GetSessionInfo(parentSession, &info)) << "the parent keeps its session";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
#endif
}

// Processor time used so far by all threads of this process, user and kernel together, so idle
// waiting adds next to nothing.
double cpuSeconds() {
#if defined(_WIN32)
    FILETIME created, ended, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
    // A FILETIME counts units of 100 ns in two 32-bit halves; 10,000,000 of them make 1 second.
    auto seconds = [](const FILETIME& time) {
        return ((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}

TEST(Pkcs11Lifecycle, FinalizeEndsEveryBlockingWaitForASlotEvent) {
    CK_FUNCTION_LIST& f = module();
    ASSERT_EQ(CKR_OK, f.C_Initialize(nullptr));
    CK_SLOT_ID slot = 99;
    EXPECT_EQ(CKR_NO_EVENT, f.C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));

    // More than one, since a C_Finalize that woke a single waiter would leave the others blocked.
    constexpr int kWaiters = 4;
    std::vector<std::future<CK_RV>> waiting;
    for (int index = 0; index < kWaiters; ++index) {
        // launch::async gives each wait its own thread at once; a deferred call would not start,
        // and wait_for would return deferred in place of timeout.
        waiting.push_back(std::async(std::launch::async, [&f] {
            CK_SLOT_ID eventSlot = 0;
            return f.C_WaitForSlotEvent(0, &eventSlot, nullptr);
        }));
    }
    // Measured across the 500 ms wait below: a single spinning thread would use up to 0.5 s of
    // processor time, well over the limit of 0.1.
    double before = cpuSeconds();
    EXPECT_EQ(std::future_status::timeout, waiting[0].wait_for(std::chrono::milliseconds(500)))
        << "the card never leaves its reader, so the wait goes on";
    // Waiting threads sleep: one in the driver, the others on the module's
    // own condition; none cancels another's wait.
    EXPECT_LT(cpuSeconds() - before, 0.1) << "waiting threads spin";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
    for (std::future<CK_RV>& wait : waiting) {
        ASSERT_EQ(std::future_status::ready, wait.wait_for(std::chrono::seconds(20)));
        EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, wait.get());
    }
}

}  // namespace
}  // namespace pkcs11_testing
