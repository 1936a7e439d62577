// A PIN change that the token file did not take is reported, and the old
// code still holds.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

TEST(Pkcs11PinChanges, AChangeTheFullDiskRefusedIsDeviceMemoryAndTheOldPinHolds) {
    CK_FUNCTION_LIST& f = module();
    userSession();
    ASSERT_EQ(CKR_OK, f.C_Finalize(nullptr));
    pid_t child = fork();
    if (child == 0) {
        CK_SESSION_HANDLE session = 0;
        if (f.C_Initialize(nullptr) != CKR_OK ||
            f.C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK ||
            f.C_Login(session, CKU_USER, text(kUserPin), length(kUserPin)) != CKR_OK) {
            _exit(10);
        }
        // No file may grow past 16 bytes: every save fails as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny {16, 16};
        if (setrlimit(RLIMIT_FSIZE, &tiny) != 0) {
            _exit(11);
        }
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

}  // namespace
}  // namespace pkcs11_testing
