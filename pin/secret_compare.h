// The project's one comparison of secrets.
#pragma once

#include <string_view>

namespace pin {

// Whether `offered` equals `expected`, byte for byte. The time taken depends
// on the length of `expected` only: not on where the two differ, nor on
// whether their lengths agree.
bool secretsEqual(std::string_view expected, std::string_view offered);

}  // namespace pin
