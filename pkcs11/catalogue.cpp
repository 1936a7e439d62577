/*
 * Turns the catalogue's stored bytes into entries and back. Parsing walks a Reader forward through
 * header and entries, checking each length against its limit before using it, and gives up on the
 * whole catalogue at the first bad field. Writing follows the same field order, so a change to one
 * side needs the same change to the other. CK_ULONG values are converted on the way by clientForm
 * and storedForm, so entries in memory hold the platform's own form.
 */
#include "pkcs11/catalogue.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace p11 {
namespace {

constexpr unsigned char kMagic[4] = {'F', 'R', 'D', 'C'};
constexpr unsigned char kVersion = 1;
// Fixed at 8 whatever the size of CK_ULONG here; changing it would make stored tokens unreadable.
constexpr std::size_t kStoredUlongLength = 8;

bool knownClass(CK_ULONG objectClass) {
    return objectClass == CKO_DATA || objectClass == CKO_CERTIFICATE || objectClass == CKO_PUBLIC_KEY ||
           objectClass == CKO_PRIVATE_KEY;
}

bool isUlong(CK_ATTRIBUTE_TYPE type) {
    const AttributeRule* rule = ruleFor(type);
    return rule != nullptr && rule->form == ValueForm::Ulong;
}

class Reader {
public:
    Reader(const unsigned char* data, std::size_t length) : data_(data), left_(length) {}

    // Points into the caller's data without copying, so that data must outlive the pointer. When
    // too few bytes are left nothing moves.
    bool take(std::size_t count, const unsigned char*& at) {
        if (count > left_) {
            return false;
        }
        at = data_;
        data_ += count;
        left_ -= count;
        return true;
    }
    // Big-endian: the bytes 01 02 give 1 * 256 + 2 = 258. The width may be at most 8, or the top
    // bytes would be shifted out.
    bool number(std::size_t width, unsigned long long& value) {
        const unsigned char* at = nullptr;
        if (!take(width, at)) {
            return false;
        }
        value = 0;
        for (std::size_t index = 0; index < width; ++index) {
            value = (value << 8) | at[index];
        }
        return true;
    }
    bool done() const { return left_ == 0; }

private:
    const unsigned char* data_;
    std::size_t left_;
};

// Writes the highest byte first: 258 in width 4 becomes 00 00 01 02. Bits above the width are
// dropped.
void putNumber(Bytes& out, unsigned long long value, std::size_t width) {
    for (std::size_t index = width; index > 0; --index) {
        out.push_back(static_cast<unsigned char>(value >> (8 * (index - 1))));
    }
}

// A CK_ULONG as the catalogue holds it, and back; false when the stored
// value does not fit this platform's CK_ULONG.
Bytes storedForm(CK_ATTRIBUTE_TYPE type, const Bytes& value) {
    if (!isUlong(type)) {
        return value;
    }
    Bytes stored;
    // A value that asUlong cannot read is stored as 0.
    putNumber(stored, asUlong(value).value_or(0), kStoredUlongLength);
    return stored;
}

bool clientForm(CK_ATTRIBUTE_TYPE type, const unsigned char* at, std::size_t length, Bytes& value) {
    if (!isUlong(type)) {
        value.assign(at, at + length);
        return true;
    }
    if (length != kStoredUlongLength) {
        return false;
    }
    unsigned long long number = 0;
    for (std::size_t index = 0; index < length; ++index) {
        number = (number << 8) | at[index];
    }
    // Matters where CK_ULONG has 32 bits: 4294967295 still fits, 4294967296 makes the catalogue
    // damaged.
    if (number > static_cast<unsigned long long>(static_cast<CK_ULONG>(-1))) {
        return false;
    }
    value = ulongValue(static_cast<CK_ULONG>(number));
    return true;
}

bool parseEntry(Reader& reader, CatalogueEntry& entry) {
    unsigned long long objectClass = 0, idLength = 0, attributeCount = 0;
    const unsigned char* id = nullptr;
    // The tests run left to right, and each read moves the reader on, so their order is the stored
    // order. The id's length is checked before its bytes are taken, and a NUL is refused because
    // ids reach the driver as C strings.
    if (!reader.number(4, objectClass) || !knownClass(objectClass) || !reader.number(1, idLength) ||
        idLength == 0 || idLength > kMaxCardIdLength || !reader.take(idLength, id) ||
        std::memchr(id, 0, idLength) != nullptr || !reader.number(2, attributeCount) ||
        attributeCount > kMaxAttributes) {
        return false;
    }
    entry.objectClass = static_cast<CK_OBJECT_CLASS>(objectClass);
    entry.cardId.assign(reinterpret_cast<const char*>(id), idLength);
    for (unsigned long long index = 0; index < attributeCount; ++index) {
        unsigned long long type = 0, length = 0;
        const unsigned char* at = nullptr;
        Bytes value;
        if (!reader.number(4, type) || !reader.number(2, length) || length > kMaxValueLength ||
            !reader.take(length, at) || !clientForm(type, at, length, value) ||
            !entry.attributes.emplace(static_cast<CK_ATTRIBUTE_TYPE>(type), std::move(value)).second) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The pointer leads into the vector, so adding or removing entries can leave it dangling.
CatalogueEntry* Catalogue::find(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    for (CatalogueEntry& entry : entries) {
        if (entry.objectClass == objectClass && entry.cardId == cardId) {
            return &entry;
        }
    }
    return nullptr;
}

// Drops the entries of every class that share this card object.
void Catalogue::remove(const std::string& cardId) {
    std::erase_if(entries, [&cardId](const CatalogueEntry& entry) { return entry.cardId == cardId; });
}

std::optional<Catalogue> parseCatalogue(const unsigned char* data, std::size_t length) {
    Catalogue catalogue;
    if (length == 0) {
        return catalogue;
    }
    Reader reader(data, length);
    const unsigned char* magic = nullptr;
    unsigned long long version = 0, count = 0;
    if (!reader.take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        !reader.number(1, version) || version != kVersion || !reader.number(4, count) || count > kMaxEntries) {
        return std::nullopt;
    }
    std::set<std::pair<CK_OBJECT_CLASS, std::string>> seen;
    for (unsigned long long index = 0; index < count; ++index) {
        CatalogueEntry entry;
        // The pair is copied into seen before the entry is moved away below.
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

// Checks no limits itself: entries must already keep them, so that 200 fits the one-byte id length
// and 8192 the two-byte value length.
Bytes serializeCatalogue(const Catalogue& catalogue) {
    Bytes out(std::begin(kMagic), std::end(kMagic));
    out.push_back(kVersion);
    putNumber(out, catalogue.entries.size(), 4);
    for (const CatalogueEntry& entry : catalogue.entries) {
        putNumber(out, entry.objectClass, 4);
        putNumber(out, entry.cardId.size(), 1);
        out.insert(out.end(), entry.cardId.begin(), entry.cardId.end());
        putNumber(out, entry.attributes.size(), 2);
        for (const auto& [type, value] : entry.attributes) {
            Bytes stored = storedForm(type, value);
            putNumber(out, type, 4);
            putNumber(out, stored.size(), 2);
            out.insert(out.end(), stored.begin(), stored.end());
        }
    }
    return out;
}

}  // namespace p11
