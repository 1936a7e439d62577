/*
 * Fetches SIDs as byte vectors that own their data, so callers can keep them after the token is
 * closed. The user and the default owner come from the process token through tokenSid; the
 * well-known ones are built by the system without a token.
 */
#include "platform/windows/process_sids.h"

#include "platform/windows/owned_handle.h"

namespace platform::windows {
namespace {

// One SID out of the token information of the class given, whose block
// starts with the SID's pointer (TOKEN_USER and TOKEN_OWNER both do).
bool tokenSid(TOKEN_INFORMATION_CLASS kind, SidBytes& sid) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    OwnedHandle owned(token);
    // The first call has no buffer and is there only to learn the size needed; its result is
    // ignored, and a size too small for a pointer means it failed otherwise.
    DWORD size = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size < sizeof(PSID)) {
        return false;
    }
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, kind, buffer.data(), size, &size)) {
        return false;
    }
    PSID found = *reinterpret_cast<PSID*>(buffer.data());
    if (found == nullptr || !::IsValidSid(found)) {
        return false;
    }
    // `found` points into `buffer`, which goes on return, so the SID is copied out.
    sid.assign(static_cast<unsigned char*>(found), static_cast<unsigned char*>(found) + ::GetLengthSid(found));
    return true;
}

}  // namespace

bool currentUserSid(SidBytes& sid) {
    return tokenSid(TokenUser, sid);
}

bool defaultOwnerSid(SidBytes& sid) {
    return tokenSid(TokenOwner, sid);
}

bool wellKnownSid(WELL_KNOWN_SID_TYPE type, SidBytes& sid) {
    // Starts at the largest size a SID can have, then shrinks to the length written: 12 bytes for
    // SYSTEM.
    sid.resize(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        return false;
    }
    sid.resize(size);
    return true;
}

}  // namespace platform::windows
