// The ids the tool accepts on its command line.
#pragma once

#include <string>

namespace tool {

// Refuses, with a ToolError, an id the tool must not pass on: an empty one,
// one with "#" (the driver would drop the text before it and reach another
// object), one with control characters (it is echoed in messages), and the
// card's own keys such as "__pin__".
void checkObjectId(const std::string& id);

}  // namespace tool
