#include "platform/windows/owner_only.h"

#include <aclapi.h>

#include "platform/windows/owned_handle.h"

namespace platform::windows {
namespace {

// The SID of the user the process runs as.
bool currentUserSid(std::vector<unsigned char>& sid) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    OwnedHandle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return false;
    }
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return false;
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.assign(static_cast<unsigned char*>(user), static_cast<unsigned char*>(user) + ::GetLengthSid(user));
    return true;
}

bool wellKnownSid(WELL_KNOWN_SID_TYPE type, unsigned char (&sid)[SECURITY_MAX_SID_SIZE]) {
    DWORD size = sizeof sid;
    return ::CreateWellKnownSid(type, nullptr, sid, &size) != 0;
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
    unsigned char system[SECURITY_MAX_SID_SIZE];
    unsigned char administrators[SECURITY_MAX_SID_SIZE];
    if (!currentUserSid(userSid_) || !wellKnownSid(WinLocalSystemSid, system) ||
        !wellKnownSid(WinBuiltinAdministratorsSid, administrators)) {
        return;
    }
    PSID granted[] = {userSid_.data(), system, administrators};
    DWORD size = sizeof(ACL);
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
