// The floor under a token save and a token load: the same bytes written,
// flushed and renamed over a file, and read back, with nothing else done.
#pragma once

#include <string>

namespace bench {

// Writes `content` to a new file beside `path`, flushes it to disk and
// renames it over `path`. With `flushFolder`, flushes the folder too, as a
// save that must survive a crash does.
void plainSave(const std::string& path, const std::string& content, bool flushFolder);

// Reads the whole file into a new buffer.
std::string plainRead(const std::string& path);

}  // namespace bench
