// The module's catalogue: for each PKCS#11 token object, its class, the
// card object it lives in and the attributes that only the module knows
// (id, label, usage flags, ...). It is kept in the card's object mapping.
//
// Format, all integers big-endian:
//   "FRDC"                    magic
//   u8   version              1
//   u32  entry count          at most kMaxEntries
//   per entry:
//     u32  class              CKO_DATA, CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY
//     u8   card id length     1..kMaxCardIdLength, then the id's bytes (no NUL)
//     u16  attribute count    at most kMaxAttributes
//     per attribute: u32 type, u16 length (at most kMaxValueLength), the value
// A CK_ULONG value is written as 8 bytes, a CK_BBOOL as one, so a token
// reads the same wherever CK_ULONG is narrower. A class and card id occur at
// most once, a type at most once per entry; anything else, or bytes left
// over, makes the whole catalogue damaged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "pkcs11/attributes.h"
#include "pkcs11/bytes.h"

namespace p11 {

inline constexpr std::size_t kMaxEntries = 100000;
inline constexpr std::size_t kMaxCardIdLength = 200;
inline constexpr std::size_t kMaxAttributes = 64;
inline constexpr std::size_t kMaxValueLength = 8192;

struct CatalogueEntry {
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    std::string cardId;
    Attributes attributes;  // in the client's form
};

struct Catalogue {
    std::vector<CatalogueEntry> entries;

    CatalogueEntry* find(CK_OBJECT_CLASS objectClass, const std::string& cardId);
    void remove(const std::string& cardId);
};

// An empty mapping is an empty catalogue; nullopt means damaged.
std::optional<Catalogue> parseCatalogue(const unsigned char* data, std::size_t length);
Bytes serializeCatalogue(const Catalogue& catalogue);

}  // namespace p11
