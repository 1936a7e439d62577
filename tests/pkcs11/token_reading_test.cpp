// The module reads the token file itself, line by line: it must see the
// same objects with the same values as the driver, also in a file the
// utility library did not write (keys out of order, a key given twice,
// escapes), and refuse a damaged one as the driver does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pkcs11/module_under_test.h"
#include "tests/support/temp_folder.h"

namespace pkcs11_testing {
namespace {

// The file with `lines` put in before its "#end" line.
void addLines(const std::string& lines) {
    std::string text = testing_support::readFile(tokenFile());
    std::size_t end = text.rfind("#end\n");
    ASSERT_NE(std::string::npos, end);
    testing_support::writeFile(tokenFile(), text.substr(0, end) + lines + text.substr(end));
}

TEST(Pkcs11TokenReading, AFileTheLibraryDidNotWriteShowsWhatTheDriverReads) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    ASSERT_TRUE(findAll(session, {}).empty());
    addLines("zz-b=BB\nzz-a=AA\nzz-d=01\nzz-c=0C\nzz-d=02\nzz\\=e=0E\nzz-f=0\\x41\n# a comment\n");
    struct Case {
        std::string id;
        Bytes value;
    };
    std::vector<Case> cases = {
        {"zz-a", {0xAA}},  // out of order
        {"zz-b", {0xBB}},
        {"zz-c", {0x0C}},
        {"zz-d", {0x02}},  // given twice: the later line
        {"zz=e", {0x0E}},  // an escaped key
        {"zz-f", {0x0A}},  // an escaped value
    };
    EXPECT_EQ(cases.size(), findAll(session, {}).size());
    Driver driver;
    for (const Case& entry : cases) {
        std::string id = entry.id;
        std::vector<CK_OBJECT_HANDLE> found = findAll(session, {{CKA_LABEL, id.data(), id.size()}});
        ASSERT_EQ(1u, found.size()) << id;
        EXPECT_EQ(entry.value, attributeValue(session, found[0], CKA_VALUE)) << id;
        EXPECT_EQ(entry.value, driver.read(id)) << id;
    }
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

TEST(Pkcs11TokenReading, ADamagedFileIsRefusedNotReadAsEmpty) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    addLines("zz-a=AA\n");
    ASSERT_EQ(1u, findAll(session, {}).size());
    for (const char* damage : {"no separator\n", "zz-b=\\q\n"}) {
        SCOPED_TRACE(damage);
        std::string before = testing_support::readFile(tokenFile());
        addLines(damage);
        EXPECT_EQ(CKR_DEVICE_ERROR, f.C_FindObjectsInit(session, nullptr, 0));
        testing_support::writeFile(tokenFile(), before);
        EXPECT_EQ(1u, findAll(session, {}).size());
    }
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

}  // namespace
}  // namespace pkcs11_testing
