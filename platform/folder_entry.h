// Whether a folder may be entered by this process's user, and who else may
// change it, for a message that says why a file in it cannot be reached.
#pragma once

#include <string>

namespace platform {

// 0 when it may be entered; else the C library's error number of the look.
int folderEntryError(const char* folder);

// Who besides this process's user and the system's administrator may change
// the folder, for the data folder rule: nobody, its owner (another user), or
// the group and others that may write to it.
enum class FolderChangers { OnlyTrusted, AnotherOwner, GroupOrOthers };
struct FolderTrust {
    FolderChangers changers = FolderChangers::OnlyTrusted;
    std::string owner;  // the other owner's user id, when there is one
};
// A folder that cannot be looked at, or that is no folder, counts as trusted
// here: other looks say what is wrong with it.
FolderTrust folderTrust(const char* folder);

}  // namespace platform
