// Reading an open file to its end into the caller's buffer, within a bound:
// the part of a whole-file read that is the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/file_read.h"

namespace platform {

// Reads what is at most `room` bytes into `into`: false on a read fault;
// `got` 0 at the end of the file.
using ReadSome = std::function<bool(char* into, std::size_t room, std::size_t& got)>;

// Reads the file, of `expectedSize` bytes when it was opened, to its end
// into `content`. A file that grows meanwhile is read on, up to `maxSize`
// bytes; past that it is TooLarge.
FileResult readToEnd(std::uint64_t expectedSize, std::size_t maxSize, ReadBuffer& content,
                     const ReadSome& readSome);

}  // namespace platform
