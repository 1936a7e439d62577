// Status codes of the driver in words, for the tool's messages.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

// "disk full", "bad padding", "status 0x…" for a code without a name.
std::string statusText(int32_t status);

// Throws a ToolError "<what> failed: <status in words>" unless status is 0.
void requireSuccess(int32_t status, const std::string& what);

// For the result of an operation that saves the token file: a non-zero
// status is a save that failed, and the message says so.
void requireSaved(int32_t status);

}  // namespace tool
