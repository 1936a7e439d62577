// The module's catalogue parser on any bytes as the object mapping: it must
// refuse what is damaged without a crash, and what it accepts must come
// back the same after it is written and read again.
#include <cstdlib>

#include "pkcs11/catalogue.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::optional<p11::Catalogue> parsed = p11::parseCatalogue(data, size);
    if (!parsed) {
        return 0;
    }
    p11::Bytes written = p11::serializeCatalogue(*parsed);
    std::optional<p11::Catalogue> again = p11::parseCatalogue(written.data(), written.size());
    if (!again || !sameEntries(*parsed, *again)) {
        std::abort();
    }
    return 0;
}
