// Atomic replacement of a whole file: the new content is complete and on
// disk before it takes the old file's name, so a reader sees the old file
// or the new one, whatever happens to the writer.
#include "platform/file_replace.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/windows/owned_handle.h"
#include "platform/windows/owner_only.h"
#include "platform/windows/win32_result.h"

namespace platform {
namespace {

using windows::fileResultFromError;
using windows::OwnedHandle;

// Temporary files are named "<target>.tmp-" and 8 letters.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryLetters = 8;
static_assert(kTemporaryMark.size() + kTemporaryLetters <= kTemporaryNameRoom);
constexpr int kNamingAttempts = 16;
constexpr int kRenameAttempts = 200;
constexpr DWORD kRenamePauseMilliseconds = 5;
// A temporary file that has not changed for this long was left by a writer
// that died: 60 seconds in 100-nanosecond steps.
constexpr uint64_t kLeftoverTicks = 60ull * 10'000'000ull;

std::string::size_type lastSeparator(const std::string& path) {
    return path.find_last_of("\\/");
}

std::string folderOf(const std::string& path) {
    std::string::size_type separator = lastSeparator(path);
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

std::string_view nameOf(const std::string& path) {
    std::string::size_type separator = lastSeparator(path);
    return separator == std::string::npos ? std::string_view(path) : std::string_view(path).substr(separator + 1);
}

// What a temporary file's name starts with: the target's path, cut short
// where the whole name would not fit in MAX_PATH (a target name of the
// longest length the store allows, in a folder as long as C:\ProgramData).
// Two such targets that share the stem share the sweep of their leftovers.
std::string temporaryStem(const std::string& target) {
    constexpr std::size_t kRoom = MAX_PATH - 1 - kTemporaryMark.size() - kTemporaryLetters;
    std::string::size_type separator = lastSeparator(target);
    std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    std::size_t keep = std::max(nameStart + 1, std::min(target.size(), kRoom));
    return target.substr(0, keep);
}

// A name beside the target that no file has, most likely; a clash is retried.
std::string temporaryName(const std::string& target) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr uint64_t kLetterCount = sizeof kLetters - 1;
    static std::atomic<uint64_t> counter{0};
    uint64_t random = 0;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&random), sizeof random,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        random = static_cast<uint64_t>(::GetCurrentProcessId()) << 32 ^ counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    }
    std::string name = temporaryStem(target) + std::string(kTemporaryMark);
    for (std::size_t i = 0; i < kTemporaryLetters; ++i, random /= kLetterCount) {
        name += kLetters[random % kLetterCount];
    }
    return name;
}

// Writes the content and flushes it to disk; 0 or the error.
DWORD writeAndFlush(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) {
            return ::GetLastError();
        }
        content.remove_prefix(written);
    }
    return ::FlushFileBuffers(file) ? 0 : ::GetLastError();
}

bool isTemporaryOf(std::string_view name, std::string_view targetName) {
    // File names compare without regard to case on Windows.
    if (name.size() != targetName.size() + kTemporaryMark.size() + kTemporaryLetters ||
        ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name.data(), static_cast<int>(targetName.size()),
                         targetName.data(), static_cast<int>(targetName.size())) != CSTR_EQUAL) {
        return false;
    }
    name.remove_prefix(targetName.size());
    if (name.substr(0, kTemporaryMark.size()) != kTemporaryMark) return false;
    name.remove_prefix(kTemporaryMark.size());
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Renames the open file over `target`, replacing it, and flushes the
// change to disk; false when that cannot be done through the handle.
bool renameOver(HANDLE file, const char* target) {
    int length = ::MultiByteToWideChar(CP_ACP, 0, target, -1, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + static_cast<std::size_t>(length) * sizeof(WCHAR));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>((length - 1) * sizeof(WCHAR));
    ::MultiByteToWideChar(CP_ACP, 0, target, -1, rename->FileName, length);
    // POSIX semantics first (Windows 10 and later, on NTFS): the old file is
    // replaced even while another process holds it open, as the token's
    // held file does; without them such a rename is refused. Where they are
    // not to be had, the classic replace.
    // Named by the SDKs for Windows 10 1607 and later only.
    constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    constexpr DWORD kReplaceIfExists = 0x1;
    constexpr DWORD kPosixSemantics = 0x2;
    DWORD flags = kReplaceIfExists | kPosixSemantics;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    if (!::SetFileInformationByHandle(file, kFileRenameInfoEx, rename, static_cast<DWORD>(buffer.size()))) {
        DWORD classic = 0;
        std::memcpy(buffer.data(), &classic, sizeof classic);
        rename->ReplaceIfExists = TRUE;
        if (!::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
            return false;
        }
    }
    ::FlushFileBuffers(file);
    return true;
}

uint64_t ticksOf(const FILETIME& time) {
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

}  // namespace

FileResult replaceFileAtomically(const char* path, std::string_view content) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    std::string target(path);
    DWORD attributes = ::GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileResult::AccessDenied;
    }
    if (content.size() > std::numeric_limits<int64_t>::max()) {
        return FileResult::DiskFull;
    }

    windows::OwnerOnlySecurity security;
    if (!security.built()) {
        // Never fall back to the folder's default security, which lets every
        // user of the machine read the token.
        return FileResult::AccessDenied;
    }
    std::string temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kNamingAttempts && created == INVALID_HANDLE_VALUE &&
                          (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
         ++attempt) {
        temporary = temporaryName(target);
        // Readers may open it once it has the target's name, before this
        // handle is closed; until then nobody knows its name.
        created = ::CreateFileA(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, security.attributes(),
                                CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        error = created == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    }
    if (created == INVALID_HANDLE_VALUE) {
        return fileResultFromError(error, FileResult::WriteFault);
    }
    OwnedHandle file(created);
    // While it is written the new file is marked for deletion, so that a
    // writer killed meanwhile leaves no copy of the token behind: the system
    // deletes it when the handle goes. The mark is taken back once the
    // content is on disk, and the file renamed over the target through the
    // same handle at once, which leaves the least time for a kill to fall
    // between the two.
    FILE_DISPOSITION_INFO deleteOnClose{TRUE};
    bool marked = ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &deleteOnClose, sizeof deleteOnClose);
    error = writeAndFlush(file.get(), content);
    FILE_DISPOSITION_INFO keep{FALSE};
    if (error == 0 && marked &&
        !::SetFileInformationByHandle(file.get(), FileDispositionInfo, &keep, sizeof keep)) {
        error = ::GetLastError();
    }
    bool renamed = false;
    // A reader in another process that has the old file open for a moment
    // makes the replace fail (outside Windows 10's POSIX semantics): try
    // again for a while before calling the save failed.
    for (int attempt = 0; error == 0 && !renamed && attempt < kRenameAttempts; ++attempt) {
        renamed = renameOver(file.get(), path);
        DWORD why = renamed ? 0 : ::GetLastError();
        if (!renamed && why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION) break;
        if (!renamed) ::Sleep(kRenamePauseMilliseconds);
    }
    if (!file.close() && error == 0) {
        error = ::GetLastError();
    }
    // Where a rename through the handle is not to be had. The moved file
    // keeps its own security; the write-through flag returns only once the
    // rename is on disk.
    if (error == 0 && !renamed &&
        !::MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError();
    }
    if (error != 0) {
        ::DeleteFileA(temporary.c_str());
        return fileResultFromError(error, FileResult::WriteFault);
    }
    return FileResult::Ok;
}

// A writer killed before its rename leaves its temporary file behind. Left
// alone, such copies of the token would pile up, each holding whatever the
// token held then, deleted keys included.
void removeStaleTemporaryFiles(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    std::string target(path);
    std::string stem = temporaryStem(target);
    std::string_view stemName = nameOf(stem);
    std::string folder = folderOf(target);
    std::string pattern = stem + std::string(kTemporaryMark) + "*";
    WIN32_FIND_DATAA entry {};
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    FILETIME nowTime {};
    ::GetSystemTimeAsFileTime(&nowTime);
    uint64_t now = ticksOf(nowTime);
    do {
        bool plainFile = (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (plainFile && isTemporaryOf(entry.cFileName, stemName) &&
            now >= ticksOf(entry.ftLastWriteTime) && now - ticksOf(entry.ftLastWriteTime) >= kLeftoverTicks) {
            ::DeleteFileA((folder + "\\" + entry.cFileName).c_str());
        }
    } while (::FindNextFileA(search, &entry));
    ::FindClose(search);
}

}  // namespace platform
