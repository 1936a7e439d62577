// The PKCS#11 numbers the tool reads in and writes to the module's records
// (host/object_record.h), fixed by the standard; the tool does not take
// the PKCS#11 header, which the Windows build does not have.
#pragma once

#include <cstdint>

namespace tool {

inline constexpr std::uint32_t kCertificateClass = 0x1;  // CKO_CERTIFICATE
inline constexpr std::uint32_t kPublicKeyClass = 0x2;    // CKO_PUBLIC_KEY
inline constexpr std::uint32_t kLabelAttribute = 0x3;    // CKA_LABEL
inline constexpr std::uint32_t kIssuerAttribute = 0x81;  // CKA_ISSUER
inline constexpr std::uint32_t kSerialAttribute = 0x82;  // CKA_SERIAL_NUMBER
inline constexpr std::uint32_t kSubjectAttribute = 0x101;  // CKA_SUBJECT
inline constexpr std::uint32_t kIdAttribute = 0x102;       // CKA_ID

}  // namespace tool
