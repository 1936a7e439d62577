// Which owners and DACLs make a file the driver's own. Under Wine a file's
// descriptor is rebuilt from its Unix owner and mode, so the owners that
// real Windows gives files are shown here, with descriptors made from text.
#include "platform/windows/owners_security.h"

#include <sddl.h>

#include <string>

#include <gtest/gtest.h>

namespace {

using platform::windows::isOwnersSecurity;
using platform::windows::TrustedSids;

std::string userSidText() {
    platform::windows::SidBytes sid;
    char* text = nullptr;
    if (!platform::windows::currentUserSid(sid) || !ConvertSidToStringSidA(sid.data(), &text)) return "";
    std::string result = text;
    LocalFree(text);
    return result;
}

// "$U" in the text stands for the user the process runs as.
bool ownersSecurityOf(std::string sddl) {
    for (std::size_t at = sddl.find("$U"); at != std::string::npos; at = sddl.find("$U")) {
        sddl.replace(at, 2, userSidText());
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr))
        << sddl;
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    bool owners = isOwnersSecurity(owner, dacl, TrustedSids::ofThisProcess());
    LocalFree(descriptor);
    return owners;
}

// The DACL the driver gives what it creates.
constexpr const char* kOwnerOnly = "D:P(A;OICI;FA;;;$U)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

TEST(OwnersSecurity, TheOwnerIsTheUserOrAnAccountTheOwnerOnlyDaclTrusts) {
    ASSERT_FALSE(userSidText().empty());
    const struct {
        const char* owner;
        bool owners;
    } cases[] = {
        {"O:$U", true},
        {"O:BA", true},  // what an elevated administrator creates
        {"O:SY", true},
        {"O:WD", false},
        {"O:BU", false},
        {"O:AN", false},  // Wine's owner of a file another Unix user owns
        {"O:S-1-5-21-1-2-3-1001", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.owners, ownersSecurityOf(std::string(c.owner) + kOwnerOnly)) << c.owner;
    }
}

TEST(OwnersSecurity, OthersMayReadButNeverChange) {
    const struct {
        const char* dacl;
        bool owners;
    } cases[] = {
        {"D:P(A;;FA;;;$U)", true},
        {"D:P(A;;FA;;;$U)(A;;0x1200a9;;;WD)", true},  // Wine's reading of mode o+r
        {"D:P(A;;FA;;;$U)(A;;FR;;;BU)", true},
        {"D:P(A;;FA;;;$U)(D;;FA;;;WD)", true},
        {"D:P(A;;FA;;;$U)(A;;0x1301ff;;;WD)", false},  // Wine's reading of mode o+w
        {"D:P(A;;FA;;;$U)(A;;FW;;;BU)", false},
        {"D:P(A;;FA;;;$U)(A;;GA;;;AU)", false},
        {"D:P(A;;FA;;;$U)(A;;GW;;;WD)", false},
        {"D:P(A;;FA;;;$U)(A;;SD;;;BU)", false},  // delete
        {"D:P(A;;FA;;;$U)(A;;WD;;;BU)", false},  // write the DACL
        {"D:P(A;;FA;;;$U)(A;;WO;;;BU)", false},  // take ownership
        {"D:P(A;;FA;;;$U)(A;;0x4;;;BU)", false},  // append
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.owners, ownersSecurityOf(std::string("O:$U") + c.dacl)) << c.dacl;
    }
}

// A null DACL lets everyone do anything (Wine reads the text
// "D:NO_ACCESS_CONTROL" as an empty DACL instead, so none is made from text).
TEST(OwnersSecurity, ANullDaclIsRefused) {
    platform::windows::SidBytes user;
    ASSERT_TRUE(platform::windows::currentUserSid(user));
    EXPECT_FALSE(isOwnersSecurity(user.data(), nullptr, TrustedSids::ofThisProcess()));
}

}  // namespace
