// The token's files and the trace log when they are not the driver's own:
// a file that others may change, or a reparse point in the file's place, is
// refused with the access-denied status and left byte for byte as it was.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace testing_support;

// Full rights for the user as before, and for Everyone too.
std::string everyoneMayChange() {
    HANDLE token = nullptr;
    unsigned char buffer[512];
    DWORD size = 0;
    char* user = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    bool found = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
                 ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user);
    CloseHandle(token);
    if (!found) return "";
    std::string sddl = std::string("D:P(A;;FA;;;") + user + ")(A;;FA;;;WD)";
    LocalFree(user);
    return sddl;
}

// Sets the file's DACL from SDDL text and reads back whether Everyone may
// now write to it. Wine keeps no descriptor, but maps the DACL to the Unix
// mode and reads one back from the mode, so the answer is seen there too.
bool setDaclAndSeeEveryoneWrite(const std::string& path, const std::string& sddl) {
    PSECURITY_DESCRIPTOR wanted = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &wanted, nullptr)) return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    GetSecurityDescriptorDacl(wanted, &present, &acl, &defaulted);
    DWORD set = SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, acl, nullptr);
    LocalFree(wanted);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR found = nullptr;
    if (set != ERROR_SUCCESS || GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                      nullptr, nullptr, &dacl, nullptr, &found) != ERROR_SUCCESS) {
        return false;
    }
    unsigned char everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
    bool writable = false;
    for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        GetAce(dacl, index, &entry);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        writable |= allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, everyone) &&
                    (allowed->Mask & FILE_WRITE_DATA) != 0;
    }
    LocalFree(found);
    return writable;
}

class ForeignFiles : public ::testing::Test {
protected:
    void SetUp() override { writeFile(registry, ""); }

    std::string tokenPath(const std::string& reader) const { return tokenFileIn(tokenFolderIn(folder), reader); }

    // A card the driver made: its token file and its lock file.
    void makeCard(const std::string& reader) {
        ASSERT_EQ("connect=0\nupdate=0\n", runProbe(environment, {"connect", reader, "update", "obj", "01"}).output);
    }

    TempFolder folder;
    std::string registry = folder.file("registry.ini");
    ProbeEnvironment environment{"", registry, folder.path()};
};

TEST_F(ForeignFiles, ATokenFileOthersMayChangeIsRefusedUntouched) {
    makeCard("Foreign Token");
    const std::string before = readFile(tokenPath("Foreign Token"));
    ASSERT_TRUE(setDaclAndSeeEveryoneWrite(tokenPath("Foreign Token"), everyoneMayChange()));
    ProbeRun run = runProbe(environment, {"connect", "Foreign Token", "read", "obj"});
    EXPECT_EQ("connect=5\nread=0 \n", run.output);
    EXPECT_EQ(before, readFile(tokenPath("Foreign Token")));
}

TEST_F(ForeignFiles, ALockFileOthersMayChangeFailsEveryChangeUntouched) {
    makeCard("Foreign Lock");
    const std::string lock = tokenPath("Foreign Lock") + ".lock";
    const std::string token = readFile(tokenPath("Foreign Lock"));
    const std::string lockBytes = readFile(lock);
    ASSERT_TRUE(setDaclAndSeeEveryoneWrite(lock, everyoneMayChange()));
    ProbeRun run = runProbe(environment, {"connect", "Foreign Lock", "update", "obj", "02", "delete", "obj"});
    EXPECT_EQ("connect=0\nupdate=5\ndelete=5\n", run.output);
    EXPECT_EQ(lockBytes, readFile(lock));
    EXPECT_EQ(token, readFile(tokenPath("Foreign Lock")));
}

// The driver works on without its log, and writes nothing into it.
TEST_F(ForeignFiles, ALogFileOthersMayChangeIsNotWritten) {
    writeFile(registry, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\nloglevel=1\n");
    const std::string log = folder.file("ferrandel.log");
    writeFile(log, "the log as it was\n");
    ASSERT_TRUE(setDaclAndSeeEveryoneWrite(log, everyoneMayChange()));
    ProbeRun run = runProbe(environment, {"connect", "Foreign Log", "update", "obj", "01", "read", "obj"});
    EXPECT_EQ("connect=0\nupdate=0\nread=0 01\n", run.output);
    EXPECT_EQ("the log as it was\n", readFile(log));
}

// A token file the token folder's own security made, which others may read
// but not change (copied back by hand, say), is still its owner's: it is
// read, and its next save gives it the owner-only DACL.
TEST_F(ForeignFiles, ATokenFileOthersMayOnlyReadIsUsed) {
    makeCard("Readable Token");
    const std::string path = tokenPath("Readable Token");
    const std::string content = readFile(path);
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(content, readFile(path));
    ProbeRun run = runProbe(environment, {"connect", "Readable Token", "read", "obj", "update", "obj", "02"});
    EXPECT_EQ("connect=0\nread=0 01\nupdate=0\n", run.output);
}

// A symbolic link planted as the token file: another card's file read
// through it would hand out that card's objects.
TEST_F(ForeignFiles, ATokenFileThatIsAReparsePointIsRefusedAndItsTargetKept) {
    const std::string victim = folder.file("other.bin");
    const std::string otherCard = "secret=C0FFEE\n#end\n";
    writeFile(victim, otherCard);
    const std::string link = tokenPath("Linked Token");
    CreateSymbolicLinkA(link.c_str(), victim.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    DWORD attributes = GetFileAttributesA(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        DeleteFileA(link.c_str());
        GTEST_SKIP() << "CreateSymbolicLinkA made no reparse point here (Wine 8 reports success and makes none)";
    }
    ProbeRun run = runProbe(environment, {"connect", "Linked Token", "read", "secret"});
    EXPECT_EQ("connect=5\nread=0 \n", run.output);
    EXPECT_EQ(otherCard, readFile(victim));
    RemoveDirectoryA(link.c_str());
    DeleteFileA(link.c_str());
}

}  // namespace
