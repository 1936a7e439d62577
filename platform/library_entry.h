// The library's entry point, called when the library is loaded into a
// process and when it is unloaded.
#pragma once

namespace platform {

enum class EntryReason { ProcessAttach, ProcessDetach, ThreadAttach, ThreadDetach };

using EntryPoint = bool (*)(EntryReason reason);

// Binds the library's entry point for the life of the loaded library:
// ProcessAttach reaches it once the process-wide objects declared before
// the LibraryEntry are built, ProcessDetach before they are torn down.
class LibraryEntry {
public:
    explicit LibraryEntry(EntryPoint entryPoint);
    ~LibraryEntry();
    LibraryEntry(const LibraryEntry&) = delete;
    LibraryEntry& operator=(const LibraryEntry&) = delete;

private:
    EntryPoint entryPoint_;
};

}  // namespace platform
