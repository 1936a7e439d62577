// The suite's main: a process started as a child runs its role and no test.
#include <gtest/gtest.h>

#include "tests/pkcs11/child_run.h"

int main(int argc, char** argv) {
    int code = 0;
    if (pkcs11_testing::runAsChild(argc, argv, code)) {
        return code;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
