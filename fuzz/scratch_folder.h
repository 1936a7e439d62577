// A temporary folder for one fuzzing process, removed when it exits, and the
// way the targets hand an input to code that reads files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// The process's folder, made at the first call.
const std::string& scratchFolder();

// Replaces the file `name` in the scratch folder with the bytes given and
// returns its path.
std::string writeScratchFile(const char* name, const uint8_t* data, std::size_t size);

// The whole content of a file the target wrote.
std::string readScratchFile(const std::string& path);

}  // namespace fuzzing
