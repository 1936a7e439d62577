// A shared object has no entry point of its own: the attach step runs from
// the constructor of a process-wide object, after the objects declared
// before it, and the detach step from its destructor, before them.
#include "platform/library_entry.h"

namespace platform {

LibraryEntry::LibraryEntry(EntryPoint entryPoint) : entryPoint_(entryPoint) {
    entryPoint_(EntryReason::ProcessAttach);
}

LibraryEntry::~LibraryEntry() {
    entryPoint_(EntryReason::ProcessDetach);
}

}  // namespace platform
