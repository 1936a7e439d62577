// The v1 catalogue that earlier versions of the module kept in the card's
// object mapping (object "0"): for each PKCS#11 token object, its class,
// its card object and the attributes that only the module knows. The
// module now keeps these in one record per object
// (pkcs11/object_store/record.h); a v1 catalogue is only read, and moved
// into records on the first change.
//
// Format, all integers big-endian:
//   "FRDC"                    magic
//   u8   version              1
//   u32  entry count          at most kMaxEntries
//   per entry:
//     u32  class              CKO_DATA, CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY
//     u8   card id length     1..kMaxCardIdLength, then the id's bytes (no NUL)
//     the entry's attributes  (pkcs11/object_store/stored_attributes.h)
// A class and card id occur at most once; anything else, or bytes left
// over, makes the whole catalogue damaged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "pkcs11/object_store/attributes.h"
#include "pkcs11/base/bytes.h"

namespace p11 {

inline constexpr std::size_t kMaxEntries = 100000;
inline constexpr std::size_t kMaxCardIdLength = 200;

struct CatalogueEntry {
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    std::string cardId;
    Attributes attributes;  // in the client's form
};

struct Catalogue {
    std::vector<CatalogueEntry> entries;
};

bool knownClass(CK_ULONG objectClass);

// An empty mapping is an empty catalogue; nullopt means damaged.
std::optional<Catalogue> parseCatalogue(const unsigned char* data, std::size_t length);
Bytes serializeCatalogue(const Catalogue& catalogue);

}  // namespace p11
