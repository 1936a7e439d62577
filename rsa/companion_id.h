// The private-exponent object's id: "p" and the key's object id.
#pragma once

#include <cstddef>

namespace rsa {

// "p", an id of up to 254 characters and the ending NUL.
inline constexpr std::size_t kCompanionIdSize = 256;

// Writes "p" and the object id after the "#" rule into the buffer. An id
// too long for the buffer is refused (false, buffer not written) rather than
// cut: a cut id could name another key's private exponent.
bool makeCompanionId(const char* objectId, char (&companionId)[kCompanionIdSize]);

}  // namespace rsa
