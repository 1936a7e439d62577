// The module's record of one PKCS#11 token object: the attributes only the
// module knows (label, id, privacy, usage flags, ...), kept in a card
// object of its own beside the card object it describes, so that a change
// to one object writes that object's record alone.
//
// Keys: "@o" + id for the object card object `id` holds (a data object, a
// certificate, a public key), "@k" + id for the private key whose public
// key is `id` and whose private exponent is "p" + id. An object the module
// makes itself (data object, certificate, public key stored alone) lives
// whole in its "@o" record, value included, with no card object `id`: one
// driver change makes it, changes it, or removes it.
//
// The format is the host layer's (host/object_record.h); the attributes are
// kept there as stored, here in the client's form
// (pkcs11/object_store/stored_attributes.h).
#pragma once

#include <optional>
#include <string>

#include "pkcs11/object_store/attributes.h"
#include "pkcs11/base/bytes.h"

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
    // A whole record's: the object's value (a public key's DER
    // SubjectPublicKeyInfo), which then no card object holds.
    std::optional<Bytes> value;
};

std::string recordKey(RecordKind kind, const std::string& cardId);
// The object a key names a record of; nullopt for any other key.
std::optional<RecordName> recordNameOf(const std::string& key);

// nullopt for a damaged record.
std::optional<ModuleRecord> parseRecord(const Bytes& stored);
Bytes serializeRecord(const ModuleRecord& record);

}  // namespace p11
