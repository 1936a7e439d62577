// What a process does around a fork: a child has only the forking thread,
// so a lock another thread held at the fork would stay held in the child
// for ever.
#pragma once

namespace platform {

using ForkStep = void (*)();

// Runs `prepare` in the forking thread just before every fork, `parent` in
// the parent and `child` in the child just after it. The handlers go when
// the library that set them is unloaded. Windows has no fork: nothing.
void setForkHandlers(ForkStep prepare, ForkStep parent, ForkStep child);

}  // namespace platform
