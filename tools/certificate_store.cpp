/*
 * Finds, reads and replaces the certificates of a key. Lookups work on the listing that the
 * constructor takes from the token file, while changes go through the driver functions of the
 * session. The listing is not read again after a change, so it describes the token as it was when
 * the store was built. Replacing writes the new record first and removes the old ones afterwards,
 * so an interruption between the two leaves a certificate too many and never none.
 */
#include "tools/certificate_store.h"

#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>

#include "host/object_record.h"
#include "tools/record_numbers.h"
#include "tools/status_text.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

// 8 random bytes make 16 hex digits, so with the "m" in front an id has 17 characters.
constexpr std::size_t kIdRandomBytes = 8;

host::StoredBytes bytesOf(const std::string& text) {
    return host::StoredBytes(text.begin(), text.end());
}

std::optional<host::StoredRecord> recordIn(const host::TokenListing& listing, const std::string& key) {
    std::optional<ZEVByteArray> value = listing.value(key);
    if (!value) {
        return std::nullopt;
    }
    return host::parseStoredRecord(value->getContent(), value->getLength());
}

std::optional<std::string> attributeOf(const host::StoredRecord& record, std::uint32_t type) {
    const host::StoredBytes* value = host::storedValue(record, type);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value->begin(), value->end());
}

}  // namespace

CertificateStore::CertificateStore(const CardSession& session, const std::string& tokenPath) : session_(session) {
    int32_t status = listing_.read(tokenPath);
    if (status != ZEV_OK) {
        throw ToolError(tokenPath + ": the token file does not read (" + statusText(status) + ")");
    }
}

// Tries the key's object record first and its private key record second; the first that has the
// attribute wins. A record that is absent, does not parse or lacks the attribute is passed over.
std::string CertificateStore::keyAttribute(const std::string& keyId, std::uint32_t type) const {
    for (const std::string& key : {host::objectRecordKey(keyId), host::privateKeyRecordKey(keyId)}) {
        if (std::optional<host::StoredRecord> record = recordIn(listing_, key)) {
            if (std::optional<std::string> value = attributeOf(*record, type)) {
                return *value;
            }
        }
    }
    return keyId;
}

std::optional<std::string> CertificateStore::certificateOf(const std::string& keyId) const {
    std::vector<std::string> found = certificatesOf(keyId);
    return found.empty() ? std::nullopt : std::optional<std::string>(found.front());
}

// A certificate belongs to the key when its CKA_ID equals the key's. That need not be the key's id
// on the card, so keyAttribute is asked first.
std::vector<std::string> CertificateStore::certificatesOf(const std::string& keyId) const {
    const std::string keyObjectId = keyAttribute(keyId, kIdAttribute);
    std::vector<std::string> found;
    for (const std::string& id : listing_.objectIds()) {
        std::optional<host::RecordKeyName> name = host::recordKeyName(id);
        // Names that are not record keys are skipped, and so are records of private keys.
        if (!name || name->privateKey) {
            continue;
        }
        std::optional<host::StoredRecord> record = recordIn(listing_, id);
        // A record of the earlier form counts only beside its card object.
        bool whole = record && record->value;
        if (record && (whole || listing_.holds(name->cardId)) && !record->destroyed &&
            record->objectClass == kCertificateClass && attributeOf(*record, kIdAttribute) == keyObjectId) {
            // The returned name is where the DER is found: the record itself, or the card object.
            // certificateDer and removeCertificate tell the two apart again.
            found.push_back(whole ? id : name->cardId);
        }
    }
    return found;
}

std::string CertificateStore::certificateDer(const std::string& certificateId) const {
    std::optional<ZEVByteArray> value = listing_.value(certificateId);
    if (!value) {
        throw ToolError("no such object: " + certificateId);
    }
    // For a whole record the DER is the value inside it. Otherwise the object's bytes are taken as
    // the DER themselves.
    if (std::optional<host::StoredRecord> record =
            host::wholeRecordIn(certificateId, value->getContent(), value->getLength())) {
        return std::string(record->value->begin(), record->value->end());
    }
    return std::string(reinterpret_cast<const char*>(value->getContent()), value->getLength());
}

// Draws again until neither the id nor its record key is in the listing, so that the write does
// not replace an existing object.
std::string CertificateStore::freshId() const {
    CryptoPP::AutoSeededRandomPool random;
    for (;;) {
        CryptoPP::SecByteBlock drawn(kIdRandomBytes);
        random.GenerateBlock(drawn, drawn.size());
        std::string hex;
        // The filters made with new are owned by the source, which frees them. `false` asks for
        // lower-case digits.
        CryptoPP::StringSource(drawn, drawn.size(), true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
        std::string id = "m" + hex;
        if (!listing_.holds(id) && !listing_.holds(host::objectRecordKey(id))) {
            return id;
        }
    }
}

void CertificateStore::write(const std::string& id, const std::string& bytes) {
    auto update = session_.operation<UpdateObjectFunction>(SLOT_UPDATE_OBJECT);
    const ZEVByteArray value(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    requireSaved(update(session_.card(), id.c_str(), 0, value));
}

void CertificateStore::remove(const std::string& id) {
    requireSaved(session_.operation<DeleteObjectFunction>(SLOT_DELETE_OBJECT)(session_.card(), id.c_str()));
}

void CertificateStore::removeCertificate(const std::string& id) {
    // The card object goes first. If the removal stops here, the record left behind has no card
    // object and certificatesOf no longer counts it; the other order would leave the DER without a
    // record to find it by.
    remove(id);
    if (!host::recordKeyName(id)) {
        remove(host::objectRecordKey(id));  // the earlier form's record, after its card object
    }
}

std::string CertificateStore::store(const std::string& keyId, const CertificateFacts& certificate) {
    // Collected before the write, so the new record cannot be among those removed.
    std::vector<std::string> previous = certificatesOf(keyId);
    host::StoredRecord record;
    record.objectClass = kCertificateClass;
    record.attributes = {{kLabelAttribute, bytesOf(keyAttribute(keyId, kLabelAttribute))},
                         {kIssuerAttribute, bytesOf(certificate.issuerDer)},
                         {kSerialAttribute, bytesOf(certificate.serialDer)},
                         {kSubjectAttribute, bytesOf(certificate.subjectDer)},
                         {kIdAttribute, bytesOf(keyAttribute(keyId, kIdAttribute))}};
    // The limit holds for each attribute by itself. Checking before the write means a refusal
    // leaves the old certificate untouched.
    for (const host::StoredAttribute& attribute : record.attributes) {
        if (attribute.value.size() > host::kMaxStoredValueLength) {
            throw ToolError("the certificate's names are longer than the module's record takes (" +
                            std::to_string(host::kMaxStoredValueLength) + " bytes each)");
        }
    }
    record.value = bytesOf(certificate.der);
    host::StoredBytes encoded = host::serializeStoredRecord(record);
    const std::string recordKey = host::objectRecordKey(freshId());
    write(recordKey, std::string(encoded.begin(), encoded.end()));
    // All of them: a writer killed before it took the old one off left two.
    for (const std::string& old : previous) {
        removeCertificate(old);
    }
    return recordKey;
}

}  // namespace tool
