// Opening a file that only its owner's programs may have made: the token's
// files and the trace log. A link in the file's place, or a file that
// another user made, would let that user read or overwrite what the link
// names, or hand this process a token of their own.
#pragma once

#include "platform/file_result.h"

namespace platform::posix {

// Opens `path` with `flags` (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC added;
// `mode` for a file it creates) and returns the descriptor, or -1 with
// `result` saying why: `otherwise` for a failure without a result of its
// own. A link in the file's place, and anything but a regular file owned by
// the effective user, is AccessDenied and left as it was; O_NONBLOCK keeps a
// FIFO in its place from holding the open.
int openOwnFile(const char* path, int flags, unsigned mode, FileResult otherwise, FileResult& result);

}  // namespace platform::posix
