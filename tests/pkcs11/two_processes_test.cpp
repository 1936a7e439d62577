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

// The other program's turns: it stores an object under a label, finds one
// object under each label it is given, or destroys the one under a label.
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
const ChildRoleName destroying("destroy a data object",
                               [](CK_SESSION_HANDLE session, const std::vector<std::string>& labels) {
                                   std::string label = labels.at(0);
                                   std::vector<CK_OBJECT_HANDLE> found =
                                       findAll(session, {{CKA_LABEL, label.data(), label.size()}});
                                   return found.size() == 1 && module().C_DestroyObject(session, found[0]) == CKR_OK
                                              ? 0
                                              : 1;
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

    // A store here right after the other program's, with no look between:
    // this program shows its own object at once, and still finds the other's.
    std::string theirsAgain = "stored by the other program again", oursAgain = "stored by this one again";
    ASSERT_EQ(0, runChild("store a data object", {theirsAgain}));
    ASSERT_EQ(CKR_OK, storeData(session, oursAgain));
    for (std::string* label : {&theirs, &ours, &theirsAgain, &oursAgain}) {
        EXPECT_EQ(1u, countLabelled(session, *label)) << *label;
    }
    EXPECT_EQ(CKR_OK, module().C_Finalize(nullptr));
}

// This program shows a new object at once, without reading the token; the
// other program destroys it before this one looks again, which leaves the
// file as this program last read it: the object must be gone here too.
TEST(Pkcs11TwoProcesses, AnObjectTheOtherDestroysAtOnceIsGoneHereToo) {
    CK_SESSION_HANDLE session = userSession();
    std::string label = "destroyed by the other program";
    EXPECT_EQ(0u, countLabelled(session, label));
    ASSERT_EQ(CKR_OK, storeData(session, label));
    ASSERT_EQ(0, runChild("destroy a data object", {label}));
    EXPECT_EQ(0u, countLabelled(session, label));
    EXPECT_EQ(CKR_OK, module().C_Finalize(nullptr));
}

}  // namespace
}  // namespace pkcs11_testing
