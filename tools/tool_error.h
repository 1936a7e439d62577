// A failure the tool reports to its user: one line that names what went
// wrong, printed after "ferrandel: ", and a non-zero exit status.
#pragma once

#include <stdexcept>

namespace tool {

class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tool
