/*
 * Decides from a file's owner and DACL whether only trusted accounts could have made or changed
 * it. isOwnersFile reads both from the open handle, collects the trusted SIDs of the running
 * process and passes them to isOwnersSecurity, which tests the owner first and then the DACL entry
 * by entry. Whatever cannot be read or recognised counts as a refusal.
 */
#include "platform/windows/owners_security.h"

#include <aclapi.h>

namespace platform::windows {
namespace {

// What lets a holder change a file rather than read it.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                      FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL;

// A deny entry only takes rights away, so it passes whoever it names. An allow entry with
// FILE_GENERIC_READ for Everyone passes too; with FILE_APPEND_DATA added, its SID has to be a
// trusted one.
bool entryLetsOnlyTrustedChange(const ACE_HEADER& header, const TrustedSids& trusted) {
    if (header.AceType == ACCESS_DENIED_ACE_TYPE) {
        return true;
    }
    if (header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
        return false;
    }
    const auto& allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
    if ((allowed.Mask & kChangeRights) == 0) {
        return true;
    }
    // The SID lies inside the entry itself, beginning at SidStart.
    return trusted.contain(const_cast<DWORD*>(&allowed.SidStart));
}

}  // namespace

TrustedSids TrustedSids::ofThisProcess() {
    TrustedSids trusted;
    SidBytes user, owner, system, administrators;
    if (!currentUserSid(user) || !defaultOwnerSid(owner) || !wellKnownSid(WinLocalSystemSid, system) ||
        !wellKnownSid(WinBuiltinAdministratorsSid, administrators)) {
        // All four SIDs or none: with an empty list contain() matches nothing, so isOwnersSecurity
        // refuses every file.
        return trusted;
    }
    trusted.sids = {user, owner, system, administrators};
    return trusted;
}

bool TrustedSids::contain(PSID sid) const {
    if (sid == nullptr || !::IsValidSid(sid)) {
        return false;
    }
    for (const SidBytes& known : sids) {
        if (::EqualSid(const_cast<unsigned char*>(known.data()), sid)) {
            return true;
        }
    }
    return false;
}

bool isOwnersSecurity(PSID owner, const ACL* dacl, const TrustedSids& trusted) {
    if (!trusted.contain(owner) || dacl == nullptr) {
        return false;
    }
    PACL entries = const_cast<PACL>(dacl);
    // The first entry that fails settles it. A DACL without entries grants nobody anything and
    // passes, unlike a null one.
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(entries, index, &entry) ||
            !entryLetsOnlyTrustedChange(*static_cast<const ACE_HEADER*>(entry), trusted)) {
            return false;
        }
    }
    return true;
}

bool isOwnersFile(HANDLE file) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // `owner` and `dacl` point into `descriptor`, so it is freed only after the check.
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // A descriptor without a DACL lets everyone in as a null DACL does, and
    // both come back as a null `dacl`.
    bool owners = isOwnersSecurity(owner, dacl, TrustedSids::ofThisProcess());
    ::LocalFree(descriptor);
    return owners;
}

}  // namespace platform::windows
