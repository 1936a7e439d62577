// The module's record of one PKCS#11 token object: the attributes only the
// module knows (label, id, privacy, usage flags, ...), kept in a card
// object of its own beside the card object it describes, so that a change
// to one object writes that object's record alone.
//
// Keys: "@o" + id for the object card object `id` holds (a data object, a
// certificate, a public key), "@k" + id for the private key whose public
// key is `id` and whose private exponent is "p" + id.
//
// Format, all integers big-endian:
//   "FRDR"            format tag
//   u8   version      2
//   u8   state        0 live, 1 destroyed (the public half of a key pair
//                     whose card objects the private half still needs)
//   u32  class        CKO_DATA, CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY
//   u32  length       of what follows, exactly
//   the attributes    (pkcs11/stored_attributes.h)
// A record that does not read whole is damaged: it hides its own object
// and nothing else.
#pragma once

#include <optional>
#include <string>

#include "pkcs11/attributes.h"
#include "pkcs11/bytes.h"

namespace p11 {

enum class RecordKind { Object, PrivateKey };

struct RecordName {
    RecordKind kind;
    std::string cardId;
};

struct ModuleRecord {
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    bool destroyed = false;
    Attributes attributes;  // never CKA_CLASS nor what the card object tells
};

std::string recordKey(RecordKind kind, const std::string& cardId);
// The object a key names a record of; nullopt for any other key.
std::optional<RecordName> recordNameOf(const std::string& key);

// nullopt for a damaged record.
std::optional<ModuleRecord> parseRecord(const Bytes& stored);
Bytes serializeRecord(const ModuleRecord& record);

}  // namespace p11
