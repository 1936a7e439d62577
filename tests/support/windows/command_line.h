// A Windows command line from its arguments, as the C runtime's parser of
// the started program reads them back.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

std::string quotedArgument(const std::string& argument);
std::string commandLineOf(const std::vector<std::string>& arguments);

}  // namespace testing_support
