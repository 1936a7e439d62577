// Attribute values as the module stores them on the card, in the v1
// catalogue and in each object's record: all integers big-endian,
//   u16  attribute count    at most kMaxAttributes
//   per attribute: u32 type, u16 length (at most kMaxValueLength), the value
// A CK_ULONG value is written as 8 bytes, a CK_BBOOL as one, so a token
// reads the same wherever CK_ULONG is narrower. A type occurs at most once.
#pragma once

#include <cstddef>

#include "host/object_record.h"
#include "pkcs11/object_store/attributes.h"

namespace p11 {

inline constexpr std::size_t kMaxAttributes = host::kMaxStoredAttributes;
inline constexpr std::size_t kMaxValueLength = host::kMaxStoredValueLength;

// The stored encoding is the host layer's (host/object_record.h), shared
// with the tool; this is the client's form on top of it.
using host::putNumber;
using host::StoredReader;

// false for a value list that is damaged: a length past the end, a type
// twice, a CK_ULONG that does not fit.
bool readStoredAttributes(StoredReader& reader, Attributes& attributes);
void writeStoredAttributes(Bytes& out, const Attributes& attributes);
// The same, for a list the host layer read or will write: false for a type
// twice or a CK_ULONG that does not fit.
bool fromStored(const std::vector<host::StoredAttribute>& stored, Attributes& attributes);
std::vector<host::StoredAttribute> toStored(const Attributes& attributes);

}  // namespace p11
