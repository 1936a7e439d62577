// Where the module finds the driver.
#pragma once

#include <string>

namespace p11 {

// FERRANDEL_DRIVER when set; else the driver beside this module or in the
// folder above it (the module installed in LIBDIR/pkcs11/); else the build
// tree's driver (on Linux; on Windows the build tree keeps the two in one
// folder).
std::string driverPath();

}  // namespace p11
