// Two programs on one card, as an agent and a tool are: what one of them
// stores, the other sees without starting over, and a change of its own
// does not drop the other's.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pkcs11/child_run.h"
#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {

CK_OBJECT_CLASS dataClass = CKO_DATA;

CK_RV storeData(CK_SESSION_HANDLE session, std::string& label) {
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE data[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass},
        {CKA_TOKEN, &yes, 1},
        {CKA_LABEL, label.data(), label.size()},
        {CKA_VALUE, label.data(), label.size()},
    };
    CK_OBJECT_HANDLE made = 0;
    return module().C_CreateObject(session, data, 4, &made);
}

std::size_t countLabelled(CK_SESSION_HANDLE session, std::string& label) {
    return findAll(session, {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_LABEL, label.data(), label.size()}})
        .size();
}

// The other program's two turns: it stores an object under a label, and it
// finds one object under each label it is given.
const ChildRoleName storing("store a data object", [](CK_SESSION_HANDLE session, const std::vector<std::string>& labels) {
    std::string label = labels.at(0);
    return storeData(session, label) == CKR_OK ? 0 : 1;
});
const ChildRoleName counting("find each data object once",
                             [](CK_SESSION_HANDLE session, const std::vector<std::string>& labels) {
                                 for (std::string label : labels) {
                                     if (countLabelled(session, label) != 1) {
                                         return 1;
                                     }
                                 }
                                 return 0;
                             });

TEST(Pkcs11TwoProcesses, EachSeesTheOthersObjectsAndKeepsThem) {
    CK_SESSION_HANDLE session = userSession();
    std::string theirs = "stored by the other program";
    std::string ours = "stored by this one";

    ASSERT_EQ(0, runChild("store a data object", {theirs}));
    EXPECT_EQ(1u, countLabelled(session, theirs)) << "the other program's object shows at once";

    ASSERT_EQ(CKR_OK, storeData(session, ours));
    EXPECT_EQ(1u, countLabelled(session, theirs)) << "storing here kept the other program's object";
    EXPECT_EQ(0, runChild("find each data object once", {theirs, ours}));
    EXPECT_EQ(CKR_OK, module().C_Finalize(nullptr));
}

}  // namespace
}  // namespace pkcs11_testing
