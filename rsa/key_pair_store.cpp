#include "rsa/key_pair_store.h"

#include "rsa/companion_id.h"
#include "store/add_object.h"

namespace rsa {

int32_t storeKeyPair(CardHandle card, const ZEVByteArray& publicKeyObject,
                     const ZEVByteArray& exponentObject, char* idBuffer) {
    if (Int_AddObject(card, publicKeyObject, false, store::kNameAndStore, nullptr, idBuffer) != VSC_OK) {
        return VSC_E_FAILED;
    }
    char companionId[kCompanionIdSize];
    if (!makeCompanionId(idBuffer, companionId)) {
        return VSC_E_FAILED;  // cannot happen for an id Int_AddObject made
    }
    if (Int_AddObject(card, exponentObject, true, store::kNameAndStore, companionId, companionId) !=
        VSC_OK) {
        return VSC_E_FAILED;
    }
    return VSC_OK;
}

}  // namespace rsa
