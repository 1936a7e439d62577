// Whole-file reads and atomic whole-file replacement, with ZEVResult codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "file_result_code.h"
#include "platform/file_read.h"
#include "platform/file_result.h"
#include "secure_allocator.h"

namespace zev {

// The largest file read or written. A token file of this size is already
// far beyond any card; the bound keeps a damaged one (a sparse file of many
// gigabytes, say) from taking the process's memory.
inline constexpr std::size_t kMaxFileSize = std::size_t{64} << 20;

// A wiping allocator whose growth leaves the new bytes unset: a file's text
// is read straight over them, and zeroing them first would cost a pass over
// every byte of a token file at every load.
template <typename T>
struct ReadIntoAllocator : WipingAllocator<T> {
    template <typename U>
    struct rebind {
        using other = ReadIntoAllocator<U>;
    };
    ReadIntoAllocator() noexcept = default;
    template <typename U>
    ReadIntoAllocator(const ReadIntoAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

using FileText = std::vector<char, ReadIntoAllocator<char>>;

// A file's text read by the platform straight into a FileText, so that no
// other copy of it is left behind.
class FileTextBuffer final : public platform::ReadBuffer {
public:
    explicit FileTextBuffer(FileText& text) : text_(text) {}
    char* resize(std::size_t size) override {
        if (size < text_.size()) {
            wipe(text_.data() + size, text_.size() - size);  // what a shorter text leaves of the last one
        }
        text_.resize(size);
        return text_.data();
    }

private:
    FileText& text_;
};

// Reads the regular file at `path` whole into `content`, over what it
// held, in its storage: a reader that reads a token file again and again
// takes no new block each time. A file of the effective user's, never one
// reached through a link in its place (that is ZEV_E_ACCESS_DENIED). A file
// larger than kMaxFileSize is ZEV_E_INVALID_DATA. On failure `content` is
// left empty. Inline, for the readers of token files outside the library
// too.
inline int32_t readWholeFile(const char* path, FileText& content) {
    FileTextBuffer buffer(content);
    platform::FileResult result = platform::readWholeFile(path, kMaxFileSize, buffer, platform::FileSource::OwnFile);
    if (result != platform::FileResult::Ok) {
        buffer.resize(0);
        return resultOf(result, ZEV_E_READ_FAULT);
    }
    return ZEV_OK;
}

// Replaces the file at `path` with `content`: writes a new owner-only file
// beside it (unnamed while it is written, where the file system allows),
// flushes it to disk, renames it over the old one and flushes the folder.
// On failure the old file is left as it was and the new one removed.
// Content larger than kMaxFileSize is not written: ZEV_E_DISK_FULL. After a
// save, temporary files of the same target that a killed writer left more
// than a minute ago are removed.
int32_t replaceFileAtomically(const char* path, std::string_view content);

}  // namespace zev
