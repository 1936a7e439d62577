#include "tools/token_view.h"

#include "host/object_record.h"
#include "tools/public_key.h"
#include "tools/record_numbers.h"
#include "tools/status_text.h"
#include "tools/tool_error.h"

namespace tool {
const char* kindName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::KeyPair: return "key pair";
        case ObjectKind::PublicKey: return "public key";
        case ObjectKind::ModuleRecord: return "module record";
        case ObjectKind::Certificate: return "certificate";
        case ObjectKind::PrivateExponent: return "private exponent";
        case ObjectKind::ObjectMapping: return "object mapping";
        case ObjectKind::Data: break;
    }
    return "data";
}

TokenView::TokenView(const std::string& tokenPath) {
    int32_t status = listing_.read(tokenPath);
    if (status != ZEV_OK) {
        throw ToolError("cannot read the token file " + tokenPath + ": " + statusText(status));
    }
}

unsigned TokenView::publicKeyBits(const std::string& id) const {
    std::optional<ZEVByteArray> bytes = listing_.value(id);
    if (!bytes) {
        return 0;
    }
    std::optional<CryptoPP::RSA::PublicKey> key = decodePublicKey(*bytes);
    return key ? key->GetModulus().BitCount() : 0;
}

std::optional<CardObject> TokenView::wholeObject(const std::string& id, const ZEVByteArray& bytes) const {
    std::optional<host::StoredRecord> record = host::wholeRecordIn(id, bytes.getContent(), bytes.getLength());
    if (!record) {
        return std::nullopt;
    }
    CardObject object{id, ObjectKind::Data, record->value->size(), 0, host::recordKeyName(id)->cardId, true};
    if (record->objectClass == kCertificateClass) {
        object.kind = ObjectKind::Certificate;
    } else if (record->objectClass == kPublicKeyClass) {
        object.kind = ObjectKind::PublicKey;
        const ZEVByteArray value(record->value->data(), static_cast<uint32_t>(record->value->size()));
        std::optional<CryptoPP::RSA::PublicKey> key = decodePublicKey(value);
        object.modulusBits = key ? key->GetModulus().BitCount() : 0;
    }
    if (const host::StoredBytes* label = host::storedValue(*record, kLabelAttribute)) {
        object.label.assign(label->begin(), label->end());
    }
    return object;
}

std::optional<CardObject> TokenView::object(const std::string& id) const {
    std::optional<ZEVByteArray> bytes = listing_.value(id);
    if (!bytes) {
        return std::nullopt;
    }
    if (std::optional<CardObject> whole = wholeObject(id, *bytes)) {
        return whole;
    }
    CardObject object{id, ObjectKind::Data, bytes->getLength(), 0, "", false};
    if (id == host::kMappingId) {
        object.kind = ObjectKind::ObjectMapping;
    } else if (unsigned bits = publicKeyBits(id); bits != 0) {
        object.kind = listing_.holds("p" + id) ? ObjectKind::KeyPair : ObjectKind::PublicKey;
        object.modulusBits = bits;
    } else if (id.size() > 1 && id[0] == 'p') {
        // "p" + id is the private exponent of the key id, and of nothing else.
        if (unsigned keyBits = publicKeyBits(id.substr(1)); keyBits != 0) {
            object.kind = ObjectKind::PrivateExponent;
            object.modulusBits = keyBits;
        }
    } else if (host::recordKeyName(id) && listing_.holds(host::recordKeyName(id)->cardId)) {
        object.kind = ObjectKind::ModuleRecord;
    }
    describe(object);
    return object;
}

void TokenView::describe(CardObject& object) const {
    if (object.kind == ObjectKind::PrivateExponent || object.kind == ObjectKind::ObjectMapping ||
        object.kind == ObjectKind::ModuleRecord) {
        return;
    }
    object.label = object.id;
    std::optional<ZEVByteArray> stored = listing_.value(host::objectRecordKey(object.id));
    if (!stored) {
        return;
    }
    std::optional<host::StoredRecord> record = host::parseStoredRecord(stored->getContent(), stored->getLength());
    if (!record) {
        return;
    }
    if (object.kind == ObjectKind::Data && record->objectClass == kCertificateClass) {
        object.kind = ObjectKind::Certificate;
    }
    if (const host::StoredBytes* label = host::storedValue(*record, kLabelAttribute)) {
        object.label.assign(label->begin(), label->end());
    }
}

std::vector<CardObject> TokenView::objects() const {
    std::vector<CardObject> found;
    for (const std::string& id : listing_.objectIds()) {
        if (std::optional<CardObject> object = this->object(id)) {
            found.push_back(*object);
        }
    }
    return found;
}

}  // namespace tool
