// Reading a whole file at once.
#pragma once

#include <cstddef>

#include "platform/file_result.h"

namespace platform {

// The caller's storage for what is read, so that the content (key objects,
// PINs) lands in memory that the caller wipes, and nowhere else.
class ReadBuffer {
public:
    // Makes the storage `size` bytes long, keeping the bytes already in
    // it, and returns its first byte.
    virtual char* resize(std::size_t size) = 0;

protected:
    ~ReadBuffer() = default;
};

// Whose files a read takes.
enum class FileSource {
    // Any regular file, reached through links too: the machine's settings.
    Anyone,
    // Only a regular file that the effective user owns (on Windows, one that
    // is no reparse point), never reached through a link in its place: what
    // the driver itself writes.
    OwnFile,
};

// Reads the regular file at `path` whole; on Ok the buffer is exactly the
// file's length. A file that is not a regular one, or not of `source`, is
// AccessDenied, at once (a FIFO in the file's place does not wait for a
// writer); one larger than `maxSize` bytes, or that grows beyond it while
// read, is TooLarge.
FileResult readWholeFile(const char* path, std::size_t maxSize, ReadBuffer& content,
                         FileSource source = FileSource::Anyone);

}  // namespace platform
