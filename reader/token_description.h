// The fixed description of the one reader and the card it always holds.
#pragma once

#include <cstddef>

namespace reader {

inline constexpr char kReaderName[] = "Virtual Smart Card Reader";
inline constexpr char kSerialNumber[] = "A0101010101";
inline constexpr char kManufacturer[] = "Quillmark";
inline constexpr char kModel[] = "VirtualSmartCard";
// The answer-to-reset, as hex text: the same eleven characters as the serial.
inline constexpr char kAtrHex[] = "A0101010101";

// The label is "Virtual SC-" and the serial number: 22 characters.
inline constexpr std::size_t kLabelSize = sizeof "Virtual SC-" - 1 + sizeof kSerialNumber;

}  // namespace reader
