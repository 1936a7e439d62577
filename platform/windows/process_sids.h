// The security identifiers that the driver's files are made for: the user
// the process runs as, the owner the system gives what the process creates,
// and the machine's own accounts that every owner-only file lets in too.
#pragma once

#include <windows.h>

#include <vector>

namespace platform::windows {

using SidBytes = std::vector<unsigned char>;

// The process token's user; false when the token cannot be read.
bool currentUserSid(SidBytes& sid);

// The owner the token gives new objects: the user, or for an elevated
// administrator the Administrators group.
bool defaultOwnerSid(SidBytes& sid);

bool wellKnownSid(WELL_KNOWN_SID_TYPE type, SidBytes& sid);

}  // namespace platform::windows
