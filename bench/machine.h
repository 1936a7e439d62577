// What the run ran on, for the results page: a figure means little without
// the machine and the library versions behind it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

// Label and value pairs, in the order they are shown.
std::vector<std::pair<std::string, std::string>> describeMachine(const std::string& workFolder,
                                                                 const std::string& softhsmVersion,
                                                                 const std::string& driverLibrary);

}  // namespace bench
