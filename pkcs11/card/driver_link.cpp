/*
 * Each method looks up its slot in the loaded library, converts the module's strings and byte
 * blocks to the driver's types, and hands the driver's status back unjudged. load must have
 * succeeded before any of the card calls, because they go through library_ without testing it.
 * Object ids pass through driverName on their way to the driver, while ids of new key pairs come
 * back through a character buffer.
 */
#include "pkcs11/card/driver_link.h"

namespace p11 {
namespace {

// Room for a token description text: the driver writes at most 23 bytes.
constexpr std::size_t kDescriptionRoom = 64;

// The driver's array takes a 32-bit length, so a block must be shorter than 4 GiB.
ZEVByteArray arrayOf(const unsigned char* data, std::size_t length) {
    return ZEVByteArray(data, static_cast<uint32_t>(length));
}

ZEVByteArray arrayOf(const Bytes& bytes) {
    return arrayOf(bytes.data(), bytes.size());
}

}  // namespace

// An id such as "a#b" becomes "#a#b", whose text after the first "#" is "a#b" again; "ab" holds no
// "#" and goes unchanged.
std::string driverName(const std::string& id) {
    return id.find('#') == std::string::npos ? id : "#" + id;
}

bool DriverLink::load(const std::string& path) {
    std::unique_ptr<host::DriverLibrary> library;
    try {
        library = std::make_unique<host::DriverLibrary>(path);
    } catch (const host::LoadFailure&) {
        return false;
    }
    // Only the slots listed here are required. A method added to this class that uses another slot
    // needs it in this list, or load would accept a driver without it.
    if (library->firstMissing({SLOT_CONNECT, SLOT_DISCONNECT, SLOT_VERIFY_PIN, SLOT_CHANGE_PIN, SLOT_INIT_PIN,
                               SLOT_UPDATE_OBJECT, SLOT_READ_OBJECT, SLOT_ADD_OBJECT, SLOT_DELETE_OBJECT,
                               SLOT_GET_OBJECT_MAPPING, SLOT_SET_OBJECT_MAPPING, SLOT_APPLY_PRIVATE_KEY,
                               SLOT_GENERATE_KEY_PAIR, SLOT_GET_SLOT_LIST, SLOT_GET_TOKEN_INFO, SLOT_GET_PUBLIC_KEY,
                               SLOT_PUT_KEY_PAIR}) != nullptr) {
        return false;
    }
    // The two event functions are optional: when one is absent the load still succeeds and
    // hasCardEvents answers false.
    waitForCardEvent_ = library->exportNamed<WaitForCardEventFunction>(host::exported::kWaitForCardEvent);
    cancelWaitForCardEvent_ =
        library->exportNamed<CancelWaitForCardEventFunction>(host::exported::kCancelWaitForCardEvent);
    // Stored last, so a first load that fails leaves loaded() false.
    library_ = std::move(library);
    return true;
}

int32_t DriverLink::verifyPin(CardHandle card, int32_t kind, const char* code) const {
    return get<SLOT_VERIFY_PIN>()(card, kind, code);
}

int32_t DriverLink::changePin(CardHandle card, int32_t kind, const char* code) const {
    return get<SLOT_CHANGE_PIN>()(card, kind, code);
}

int32_t DriverLink::initPin(CardHandle card, const char* pin) const {
    return get<SLOT_INIT_PIN>()(card, pin);
}

int32_t DriverLink::updateObject(CardHandle card, const std::string& id, const Bytes& value) const {
    return get<SLOT_UPDATE_OBJECT>()(card, driverName(id).c_str(), 0, arrayOf(value));
}

int32_t DriverLink::deleteObject(CardHandle card, const std::string& id) const {
    return get<SLOT_DELETE_OBJECT>()(card, driverName(id).c_str());
}

int32_t DriverLink::applyPrivateKey(CardHandle card, const std::string& keyId, bool stripBlock, const Bytes& input,
                                    CryptoPP::SecByteBlock& output) const {
    ZEVByteArray result;
    int32_t status = get<SLOT_APPLY_PRIVATE_KEY>()(card, driverName(keyId).c_str(),
                                                                         stripBlock ? 1 : 0, arrayOf(input), result);
    // Filled whatever the status is, so the caller must look at the status before using the bytes.
    output.Assign(result.getContent(), result.getLength());
    return status;
}

NewObject DriverLink::generateKeyPair(CardHandle card, int32_t bits) const {
    // Zeroed beforehand, so a call that writes no id yields an empty string, which Card takes as a
    // failure even beside VSC_OK.
    char idBuffer[VSC_ID_BUFFER_SIZE + 8] = {};
    NewObject made;
    made.status = get<SLOT_GENERATE_KEY_PAIR>()(card, bits, ZEVByteArray(), idBuffer);
    made.id = idBuffer;
    return made;
}

NewObject DriverLink::putKeyPair(CardHandle card, const Bytes& modulus, const CryptoPP::SecByteBlock& privateExponent,
                                 const Bytes& publicExponent) const {
    char idBuffer[VSC_ID_BUFFER_SIZE + 8] = {};
    NewObject made;
    made.status = get<SLOT_PUT_KEY_PAIR>()(card, arrayOf(modulus),
                                                             arrayOf(privateExponent.data(), privateExponent.size()),
                                                             arrayOf(publicExponent), idBuffer);
    made.id = idBuffer;
    return made;
}

int32_t DriverLink::readers(std::vector<std::string>& names) const {
    ZEVStringVector list;
    int32_t status = get<SLOT_GET_SLOT_LIST>()(list);
    // The old names go even when the call fails; the list then holds whatever the driver put in
    // it.
    names.clear();
    for (uint32_t index = 0; index < list.size(); ++index) {
        names.emplace_back(list.at(index));
    }
    return status;
}

int32_t DriverLink::tokenDescription(const std::string& readerName, TokenDescription& description) const {
    // Zeroed so that a text the driver leaves unwritten reads as empty.
    char serial[kDescriptionRoom] = {}, label[kDescriptionRoom] = {}, manufacturer[kDescriptionRoom] = {},
         model[kDescriptionRoom] = {};
    int32_t status =
        get<SLOT_GET_TOKEN_INFO>()(readerName.c_str(), serial, label, manufacturer, model);
    description = {serial, label, manufacturer, model};
    return status;
}

// Callers must ask hasCardEvents first, as the pointer is called untested. The event number is
// dropped; only the status goes back.
int32_t DriverLink::waitForCardEvent(const std::string& readerName) const {
    int32_t event = 0;
    return waitForCardEvent_(readerName.c_str(), &event);
}

void DriverLink::cancelWaitForCardEvent() const {
    cancelWaitForCardEvent_();
}

}  // namespace p11
