// The card object operations. The object reads and writes write their own
// trace lines (store/objects.cpp), the same for every caller; the handle
// names no token of its own: there is one.
#include "driver/guard.h"
#include "driver/int_add_object.h"
#include "driver/process_state.h"
#include "store/add_object.h"

namespace {

// The id of the object mapping, the host's own catalogue of objects.
constexpr const char* kMappingId = "0";

int32_t readObject(const char* objectId, ZEVByteArray& value) {
    driver::Driver& driver = driver::instance();
    return driver::tokenStatus([&] { driver.token().readObject(driver.tracer(), objectId, value); });
}

int32_t updateObject(const char* objectId, const ZEVByteArray& value) {
    driver::Driver& driver = driver::instance();
    return driver::tokenStatus([&] { driver.token().updateObject(driver.tracer(), objectId, value); });
}

}  // namespace

int32_t ReadObject(CardHandle, const char* objectId, int32_t, ZEVByteArray& value) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    return readObject(objectId, value);
}

int32_t UpdateObject(CardHandle, const char* objectId, int32_t, const ZEVByteArray& value) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    return updateObject(objectId, value);
}

int32_t DeleteObject(CardHandle, const char* objectId) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    return driver::tokenStatus([&] { driver::instance().token().deleteObject(objectId); });
}

// An empty value asks for a new id only; a value is stored under the id the
// caller has put in the buffer already.
int32_t AddObject(CardHandle card, const ZEVByteArray& value, int32_t isPrivate, char* idBuffer) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    int32_t addMode = value.getLength() > 0 ? store::kStoreUnderId : store::kNameOnly;
    return Int_AddObject(card, value, isPrivate == 1, addMode, nullptr, idBuffer);
}

int32_t GetPublicKey(CardHandle, const char* objectId, ZEVByteArray& value) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    return readObject(objectId, value);
}

int32_t SetObjectMapping(CardHandle, const ZEVByteArray& mapping) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    return updateObject(kMappingId, mapping);
}

int32_t GetObjectMapping(CardHandle, ZEVByteArray& mapping) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    return readObject(kMappingId, mapping);
}
