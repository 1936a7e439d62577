// The library's entry point, called when the library is loaded into a
// process and when it is unloaded.
#pragma once

namespace platform {

enum class EntryReason { ProcessAttach, ProcessDetach, ThreadAttach, ThreadDetach };

using EntryPoint = bool (*)(EntryReason reason);

// Calls the entry point with ProcessAttach when constructed and with
// ProcessDetach when destroyed. Declared after the objects that the entry
// point uses, it runs after they are built and before they are torn down.
class LibraryEntry {
public:
    explicit LibraryEntry(EntryPoint entryPoint) : entryPoint_(entryPoint) {
        entryPoint_(EntryReason::ProcessAttach);
    }
    ~LibraryEntry() { entryPoint_(EntryReason::ProcessDetach); }
    LibraryEntry(const LibraryEntry&) = delete;
    LibraryEntry& operator=(const LibraryEntry&) = delete;

private:
    EntryPoint entryPoint_;
};

}  // namespace platform
