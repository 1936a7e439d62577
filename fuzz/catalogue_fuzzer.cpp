// The module's stored forms on any bytes: as the v1 catalogue in object "0"
// and as an object's record. Each must refuse what is damaged without a
// crash, and what it accepts must come back the same after it is written
// and read again.
#include <cstdlib>

#include "pkcs11/object_store/catalogue.h"
#include "pkcs11/object_store/record.h"

namespace {

bool sameEntries(const p11::Catalogue& a, const p11::Catalogue& b) {
    if (a.entries.size() != b.entries.size()) {
        return false;
    }
    for (std::size_t index = 0; index < a.entries.size(); ++index) {
        const p11::CatalogueEntry& left = a.entries[index];
        const p11::CatalogueEntry& right = b.entries[index];
        if (left.objectClass != right.objectClass || left.cardId != right.cardId ||
            left.attributes != right.attributes) {
            return false;
        }
    }
    return true;
}

void checkCatalogue(const uint8_t* data, std::size_t size) {
    std::optional<p11::Catalogue> parsed = p11::parseCatalogue(data, size);
    if (!parsed) {
        return;
    }
    p11::Bytes written = p11::serializeCatalogue(*parsed);
    std::optional<p11::Catalogue> again = p11::parseCatalogue(written.data(), written.size());
    if (!again || !sameEntries(*parsed, *again)) {
        std::abort();
    }
}

void checkRecord(const uint8_t* data, std::size_t size) {
    std::optional<p11::ModuleRecord> parsed = p11::parseRecord(p11::Bytes(data, data + size));
    if (!parsed) {
        return;
    }
    if (parsed->attributes.contains(CKA_CLASS)) {
        std::abort();  // the class is the header's alone
    }
    std::optional<p11::ModuleRecord> again = p11::parseRecord(p11::serializeRecord(*parsed));
    if (!again || again->objectClass != parsed->objectClass || again->destroyed != parsed->destroyed ||
        again->attributes != parsed->attributes || again->value != parsed->value) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    checkCatalogue(data, size);
    checkRecord(data, size);
    return 0;
}
