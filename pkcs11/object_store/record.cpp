/*
 * Translates between the host layer's stored records and the module's ModuleRecord. The host layer
 * owns the key names and the byte format; what is added here is the check of the object class and,
 * through fromStored and toStored, the change between stored and client attribute values.
 */
#include "pkcs11/object_store/record.h"

#include "host/object_record.h"
#include "pkcs11/object_store/catalogue.h"
#include "pkcs11/object_store/stored_attributes.h"

namespace p11 {

std::string recordKey(RecordKind kind, const std::string& cardId) {
    return kind == RecordKind::Object ? host::objectRecordKey(cardId) : host::privateKeyRecordKey(cardId);
}

std::optional<RecordName> recordNameOf(const std::string& key) {
    std::optional<host::RecordKeyName> name = host::recordKeyName(key);
    if (!name) {
        return std::nullopt;
    }
    return RecordName{name->privateKey ? RecordKind::PrivateKey : RecordKind::Object, name->cardId};
}

std::optional<ModuleRecord> parseRecord(const Bytes& stored) {
    std::optional<host::StoredRecord> read = host::parseStoredRecord(stored.data(), stored.size());
    // The class is checked while it is still the raw stored number, so an unknown one never
    // reaches the cast below.
    if (!read || !knownClass(read->objectClass)) {
        return std::nullopt;
    }
    ModuleRecord record;
    record.objectClass = static_cast<CK_OBJECT_CLASS>(read->objectClass);
    record.destroyed = read->destroyed;
    if (read->value) {
        record.value = std::move(*read->value);
    }
    // Fails on a type that occurs twice or a number too wide for CK_ULONG; the whole record is
    // then given up, not just that attribute.
    if (!fromStored(read->attributes, record.attributes)) {
        return std::nullopt;
    }
    // The class is the header's, and the card object's to judge.
    record.attributes.erase(CKA_CLASS);
    return record;
}

Bytes serializeRecord(const ModuleRecord& record) {
    return host::serializeStoredRecord(
        {static_cast<std::uint32_t>(record.objectClass), record.destroyed, toStored(record.attributes), record.value});
}

}  // namespace p11
