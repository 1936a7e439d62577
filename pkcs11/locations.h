// Where the module finds the driver and the token files.
#pragma once

#include <string>

namespace p11 {

// FERRANDEL_DRIVER when set; else the driver beside this module or in the
// folder above it (the module installed in LIBDIR/pkcs11/); else the build
// tree's driver.
std::string driverPath();

// The file in which the driver keeps a reader's token: the driver's data
// folder (FERRANDEL_DATA_DIR, else its default) and the reader's name.
std::string tokenPath(const std::string& readerName);

}  // namespace p11
