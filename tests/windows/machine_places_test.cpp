// Where the driver keeps its data on Windows, and who may read it: the
// token file in the all-users application-data folder, joined with "\",
// created with owner-only security, like the trace log.
// <windows.h>, with its own SCARD_E_CANCELLED and DeleteObject, comes first,
// as in a host that includes it before the driver's header.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include "tests/support/driver_host.h"
#include "tests/support/probe_card.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using testing_support::DriverHost;
using testing_support::fileExists;
using testing_support::ProbeCard;

std::string commonAppData() {
    char path[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path)));
    return path;
}

std::string sidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string result = text;
    LocalFree(text);
    return result;
}

std::string currentUserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char buffer[512];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    return sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// The SIDs that the file's DACL allows in.
std::set<std::string> allowedIn(const std::string& path) {
    std::set<std::string> allowed;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD status = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                         &dacl, nullptr, &descriptor);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), status) << path;
    if (status != ERROR_SUCCESS) return allowed;
    EXPECT_NE(nullptr, dacl) << "a null DACL lets everyone in";
    for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        GetAce(dacl, index, &entry);
        if (static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            allowed.insert(sidText(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart));
        }
    }
    LocalFree(descriptor);
    return allowed;
}

constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticatedUsers = "S-1-5-11";

// Only the creating user, SYSTEM and the Administrators are let in.
//
// Wine keeps no descriptor of a file: it reads one back that it rebuilds
// from the Unix mode, which it set from the descriptor given at creation.
// So what shows here is the user and SYSTEM, and whether anyone else may
// read; not the protection from inherited entries, nor the Administrators.
void expectOwnerOnly(const std::string& path) {
    const std::set<std::string> mayEnter = {currentUserSid(), "S-1-5-18", "S-1-5-32-544"};
    const std::set<std::string> allowed = allowedIn(path);
    EXPECT_EQ(1u, allowed.count(currentUserSid())) << path;
    for (const std::string& sid : allowed) {
        EXPECT_EQ(1u, mayEnter.count(sid)) << path << " lets " << sid << " in";
    }
}

// A file made with the default security in the same folder lets every user
// read it, so the reading above can tell the two apart.
TEST(MachinePlaces, DefaultSecurityInTheTokenFolderLetsEveryUserIn) {
    const std::string path = commonAppData() + "\\default-security.txt";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    const std::set<std::string> allowed = allowedIn(path);
    DeleteFileA(path.c_str());
    EXPECT_TRUE(allowed.count(kEveryone) || allowed.count(kUsers) || allowed.count(kAuthenticatedUsers));
}

TEST(MachinePlaces, TokenFileLiesInCommonAppDataJoinedWithABackslash) {
    DriverHost& host = DriverHost::instance();
    const std::string path = commonAppData() + "\\Windows Place.bin";
    EXPECT_EQ(path, host.tokenPath("Windows Place"));
    host.connectFresh("Windows Place");
    ZEVProperties token;
    ASSERT_EQ(ZEV_OK, token.load(path.c_str()));
    EXPECT_STREQ(path.c_str(), token.getProperty("__reader__", ""));
    ZEVStringVector keys;
    token.getKeys(keys);
    EXPECT_EQ(1u, keys.size());
}

TEST(MachinePlaces, TokenFileIsOwnerOnlyAfterEverySave) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("Owner Only");
    const std::string path = host.tokenPath("Owner Only");
    expectOwnerOnly(path);
    ASSERT_EQ(VSC_OK, host.updateObject()(card, "obj", 0, testing_support::bytesOf("01")));
    expectOwnerOnly(path);
}

TEST(MachinePlaces, TraceLogIsOwnerOnly) {
    ProbeCard card(ProbeCard::Trace::On);
    ASSERT_EQ(0, card.run({"slotlist"}).exitCode);
    ASSERT_TRUE(fileExists(card.logPath()));
    expectOwnerOnly(card.logPath());
}

// With C:\ProgramData the name's own limit comes first: the name, ".bin" and
// room for a temporary file's mark make at most 255 characters, and the
// whole path is then below MAX_PATH.
TEST(MachinePlaces, ReaderNameTooLongForAFileNameIsRefusedAndWritesNothing) {
    DriverHost& host = DriverHost::instance();
    const std::string longest(235, 'w');
    const std::string tooLong(236, 'w');
    ASSERT_LT(host.tokenPath(longest).size(), static_cast<std::size_t>(MAX_PATH));
    CardHandle card = nullptr;
    EXPECT_NE(VSC_OK, host.connect()(tooLong.c_str(), &card));
    EXPECT_EQ(nullptr, card);
    EXPECT_FALSE(fileExists(host.tokenPath(tooLong)));
    EXPECT_EQ(VSC_OK, host.connect()(longest.c_str(), &card));
    EXPECT_TRUE(fileExists(host.tokenPath(longest)));
}

}  // namespace
