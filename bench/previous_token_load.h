// The token file's load as it was before its text scanner moved unescaped
// runs whole: every byte appended to its key or value one at a time, every
// entry put in with a search from the root. Timed beside today's load on the
// same files in the same run, it keeps the speed-up measured rather than
// remembered; the format and the checks are the same.
#pragma once

#include <string>

namespace bench {

// Reads and parses the file as that load did, into a map that is then
// dropped (as a map a load replaces is); false when the file does not load.
bool previousTokenLoad(const std::string& path);

}  // namespace bench
