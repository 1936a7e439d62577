// Whether a library may keep a thread of its own between calls.
#pragma once

namespace platform {

// A thread the library keeps must end before the library's code goes, so
// its unload waits for it. POSIX: yes. Windows: no, since the unload runs
// under the loader lock, which the thread's end needs too; there the
// library keeps no thread.
bool libraryMayKeepThreads();

}  // namespace platform
