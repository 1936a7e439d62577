// The library's own entry point, DllMain. The C runtime constructs the
// process-wide objects before it calls DllMain for the process attach and
// destroys them after it returns from the detach, so the LibraryEntry only
// names the function that DllMain calls.
//
// This platform library is linked into every DLL of the project; in one
// that declares no LibraryEntry, DllMain does nothing.
#include "platform/library_entry.h"

#include <windows.h>

namespace platform {
namespace {

EntryPoint registeredEntryPoint = nullptr;

}  // namespace

LibraryEntry::LibraryEntry(EntryPoint entryPoint) : entryPoint_(entryPoint) {
    registeredEntryPoint = entryPoint_;
}

LibraryEntry::~LibraryEntry() {
    registeredEntryPoint = nullptr;
}

}  // namespace platform

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    platform::EntryPoint entryPoint = platform::registeredEntryPoint;
    if (entryPoint == nullptr) {
        return TRUE;
    }
    switch (reason) {
        case DLL_PROCESS_ATTACH: entryPoint(platform::EntryReason::ProcessAttach); break;
        case DLL_PROCESS_DETACH: entryPoint(platform::EntryReason::ProcessDetach); break;
        default: break;
    }
    return TRUE;
}
