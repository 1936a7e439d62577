/*
 * Appends text to a file through a handle that can only add at the end. Opening creates a missing
 * file, and any failure yields a null pointer without its reason; the object then keeps the handle
 * until it is destroyed.
 */
#include "platform/append_file.h"

#include <windows.h>

#include <limits>

#include "platform/windows/own_file.h"
#include "platform/windows/owner_only.h"

namespace platform {

std::unique_ptr<AppendFile> AppendFile::open(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    windows::OwnerOnlySecurity security;
    // Append-only access: the system puts every write at the end of the
    // file in one piece, whoever else appends at the same time.
    FileResult opened = FileResult::Ok;
    HANDLE handle = windows::openOwnFile(path, FILE_APPEND_DATA | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         security.attributes(), OPEN_ALWAYS, FileResult::WriteFault, opened);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return std::unique_ptr<AppendFile>(new AppendFile(reinterpret_cast<std::intptr_t>(handle)));
}

AppendFile::~AppendFile() {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool AppendFile::append(std::string_view text) {
    // WriteFile takes a 32-bit length. A longer text is refused whole, because split writes could
    // have another writer's text between them.
    if (text.size() > std::numeric_limits<DWORD>::max()) {
        return false;
    }
    DWORD written = 0;
    // A short write counts as failure, though the part written stays in the file.
    return ::WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(), static_cast<DWORD>(text.size()), &written,
                       nullptr) &&
           written == text.size();
}

}  // namespace platform
