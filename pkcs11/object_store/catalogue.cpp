/*
 * Turns the bytes of a v1 catalogue into entries and back. After the header, parseCatalogue reads
 * one entry after another through a single StoredReader shared with parseEntry, so fields must be
 * read in the very order serializeCatalogue writes them. The first bad field gives up the whole
 * parse, dropping the entries already read.
 */
#include "pkcs11/object_store/catalogue.h"

#include <cstring>
#include <set>
#include <utility>

#include "pkcs11/object_store/stored_attributes.h"

namespace p11 {
namespace {

constexpr unsigned char kMagic[4] = {'F', 'R', 'D', 'C'};
constexpr unsigned char kVersion = 1;

bool parseEntry(StoredReader& reader, CatalogueEntry& entry) {
    unsigned long long objectClass = 0, idLength = 0;
    const unsigned char* id = nullptr;
    // Each test relies on the one before it: a length byte of 0 or 201 is refused before any id
    // bytes are taken, and id is set by the time it is searched for a NUL.
    if (!reader.number(4, objectClass) || !knownClass(objectClass) || !reader.number(1, idLength) ||
        idLength == 0 || idLength > kMaxCardIdLength || !reader.take(idLength, id) ||
        std::memchr(id, 0, idLength) != nullptr) {
        return false;
    }
    entry.objectClass = static_cast<CK_OBJECT_CLASS>(objectClass);
    entry.cardId.assign(reinterpret_cast<const char*>(id), idLength);
    return readStoredAttributes(reader, entry.attributes);
}

}  // namespace

bool knownClass(CK_ULONG objectClass) {
    return objectClass == CKO_DATA || objectClass == CKO_CERTIFICATE || objectClass == CKO_PUBLIC_KEY ||
           objectClass == CKO_PRIVATE_KEY;
}

std::optional<Catalogue> parseCatalogue(const unsigned char* data, std::size_t length) {
    Catalogue catalogue;
    if (length == 0) {
        return catalogue;
    }
    StoredReader reader(data, length);
    const unsigned char* magic = nullptr;
    unsigned long long version = 0, count = 0;
    if (!reader.take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        !reader.number(1, version) || version != kVersion || !reader.number(4, count) || count > kMaxEntries) {
        return std::nullopt;
    }
    std::set<std::pair<CK_OBJECT_CLASS, std::string>> seen;
    for (unsigned long long index = 0; index < count; ++index) {
        CatalogueEntry entry;
        // Uniqueness is by class and id together, so a public and a private key may share one card
        // id, while a second private key under it is refused.
        if (!parseEntry(reader, entry) || !seen.emplace(entry.objectClass, entry.cardId).second) {
            return std::nullopt;
        }
        catalogue.entries.push_back(std::move(entry));
    }
    if (!reader.done()) {
        return std::nullopt;
    }
    return catalogue;
}

// Checks no limits itself: parseCatalogue refuses the result if there are more than kMaxEntries
// entries or an id is empty or too long.
Bytes serializeCatalogue(const Catalogue& catalogue) {
    Bytes out(std::begin(kMagic), std::end(kMagic));
    out.push_back(kVersion);
    putNumber(out, catalogue.entries.size(), 4);
    for (const CatalogueEntry& entry : catalogue.entries) {
        putNumber(out, entry.objectClass, 4);
        putNumber(out, entry.cardId.size(), 1);
        out.insert(out.end(), entry.cardId.begin(), entry.cardId.end());
        writeStoredAttributes(out, entry.attributes);
    }
    return out;
}

}  // namespace p11
