// The card driver as this module reaches it: loaded by the host layer
// (host::DriverLibrary), each operation the module uses given the module's
// own types. Nothing of the driver's code is linked in. The driver locks
// its one token itself for each read and change and computes with no lock
// held, so these calls may run at once from several threads; only Connect
// and Disconnect, which bind and forget the token (host::CardConnection,
// in card.h), must run alone (module_state.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <cryptopp/secblock.h>

#include "ferrandel.h"
#include "host/driver_library.h"
#include "pkcs11/base/bytes.h"

namespace p11 {

struct TokenDescription {
    std::string serialNumber, label, manufacturer, model;
};

// What an operation that names a new object gives back.
struct NewObject {
    int32_t status = VSC_OK;
    std::string id;
};

class DriverLink {
public:
    // Loads the driver; false when it cannot be loaded or leaves a slot
    // the module needs empty.
    bool load(const std::string& path);
    bool loaded() const { return library_ != nullptr; }
    // The library itself, for what the host layer does with it (a card
    // connection, a verified code change); only once loaded.
    const host::DriverLibrary& library() const { return *library_; }

    int32_t verifyPin(CardHandle card, int32_t kind, const char* code) const;
    int32_t changePin(CardHandle card, int32_t kind, const char* code) const;
    int32_t initPin(CardHandle card, const char* pin) const;

    int32_t updateObject(CardHandle card, const std::string& id, const Bytes& value) const;
    int32_t deleteObject(CardHandle card, const std::string& id) const;

    int32_t applyPrivateKey(CardHandle card, const std::string& keyId, bool stripBlock, const Bytes& input,
                            CryptoPP::SecByteBlock& output) const;
    NewObject generateKeyPair(CardHandle card, int32_t bits) const;
    NewObject putKeyPair(CardHandle card, const Bytes& modulus, const CryptoPP::SecByteBlock& privateExponent,
                         const Bytes& publicExponent) const;

    int32_t readers(std::vector<std::string>& names) const;
    int32_t tokenDescription(const std::string& readerName, TokenDescription& description) const;

    // Blocks until cancelWaitForCardEvent; null when the driver lacks them.
    bool hasCardEvents() const { return waitForCardEvent_ != nullptr && cancelWaitForCardEvent_ != nullptr; }
    int32_t waitForCardEvent(const std::string& readerName) const;
    void cancelWaitForCardEvent() const;

private:
    template <FerrandelSlot slot>
    typename host::SlotOperation<slot>::Type get() const {
        return library_->get<slot>();
    }

    std::unique_ptr<host::DriverLibrary> library_;
    WaitForCardEventFunction waitForCardEvent_ = nullptr;
    CancelWaitForCardEventFunction cancelWaitForCardEvent_ = nullptr;
};

// The driver's name for a card object. The driver reads an id as the text
// after its first "#", so an id that holds a "#" itself is given a "#" in
// front to reach exactly that key.
std::string driverName(const std::string& id);

}  // namespace p11
