/*
 * Holds the module's version, 0.1, as two compile-time byte constants.
 */
#pragma once

namespace p11 {

inline constexpr unsigned char kModuleVersionMajor = 0;
inline constexpr unsigned char kModuleVersionMinor = 1;

}  // namespace p11
