// Whether an open file's security is what the driver gives its own files:
// on Windows the counterpart of a regular file owned by the effective user.
// A file that another user made, or that the driver's owner-only DACL would
// not let others change, is not the driver's own.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/windows/process_sids.h"

namespace platform::windows {

// Those whom the driver's own files belong to: the process's user and
// default owner, and SYSTEM and the Administrators, whom the owner-only
// DACL lets in with full rights anyway.
struct TrustedSids {
    std::vector<SidBytes> sids;

    // Of the running process; empty when its token cannot be read.
    static TrustedSids ofThisProcess();
    bool contain(PSID sid) const;
};

// The owner is one of the trusted, and the DACL (a null DACL lets everyone
// do anything) grants nobody else a right to change the file: its data,
// attributes, security or existence. Others being let in to read is
// accepted: a file in the token folder made with that folder's security,
// not the driver's, is read by its owner as before, and its next save gives
// it the owner-only DACL. A DACL entry of a kind the driver never writes is
// refused.
bool isOwnersSecurity(PSID owner, const ACL* dacl, const TrustedSids& trusted);

// isOwnersSecurity for the file open as `file` (opened with READ_CONTROL);
// false when its security cannot be read.
bool isOwnersFile(HANDLE file);

}  // namespace platform::windows
