// Status codes of the driver in words, for the tool's messages.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

// "disk full", "bad padding", "permission denied" for a folder code (which
// carries an errno), "unknown status 0x…" for a code without a name.
std::string statusText(int32_t status);

// Whether the status is one of the token folder's look-up: 0x8007 and an
// errno in the low half.
bool isFolderStatus(int32_t status);
int folderStatusErrno(int32_t status);

// A failing system call's errno in words, to go inside a message.
std::string errnoText(int error);

// statusText for the result of a change of the token: VSC_E_FAILED there is a
// card that another program kept busy.
std::string changeStatusText(int32_t status);

// Throws a ToolError "<what> failed: <status in words>" unless status is 0.
void requireSuccess(int32_t status, const std::string& what);

// For the result of an operation that saves the token file: a non-zero
// status is a save that failed, and the message says so.
void requireSaved(int32_t status);

}  // namespace tool
