/*
 * Gathers three SIDs, sizes and fills an ACL with a full-access entry for each, and hangs it on a
 * descriptor. The attributes, the descriptor and the ACL are linked by pointers into the object
 * itself, so it must outlive the create call that is given attributes(). A failing step returns
 * early and leaves built_ false.
 */
#include "platform/windows/owner_only.h"

#include <aclapi.h>

#include "platform/windows/process_sids.h"

namespace platform::windows {

OwnerOnlySecurity::OwnerOnlySecurity() {
    SidBytes system;
    SidBytes administrators;
    if (!currentUserSid(userSid_) || !wellKnownSid(WinLocalSystemSid, system) ||
        !wellKnownSid(WinBuiltinAdministratorsSid, administrators)) {
        return;
    }
    PSID granted[] = {userSid_.data(), system.data(), administrators.data()};
    DWORD size = sizeof(ACL);
    // An entry's declared size already counts the SID's first DWORD, hence the subtraction. With
    // SIDs of 28, 12 and 16 bytes: 8 + 36 + 20 + 24 = 88.
    for (PSID sid : granted) {
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
    }
    acl_.resize(size);
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!::InitializeAcl(acl, size, ACL_REVISION)) {
        return;
    }
    for (PSID sid : granted) {
        if (!::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                     GENERIC_ALL, sid)) {
            return;
        }
    }
    // A protected DACL: nothing is inherited from the folder above.
    if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    built_ = true;
}

}  // namespace platform::windows
