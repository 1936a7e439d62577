// Reading, writing and deleting card objects. Each change is saved at once.
#include <string>

#include "driver/trace.h"
#include "ferrandel.h"
#include "store/object_id.h"
#include "store/token_file.h"

int32_t ReadObject(CardHandle, const char* objectId, int32_t, ZEVByteArray& value) {
    FERRANDEL_TRACE("ReadObj", "--> ReadObj, %s", objectId);
    std::string key(store::objectKey(objectId));
    if (store::isReservedKey(key)) {
        return VSC_OK;  // not an object: reads as absent
    }
    if (const char* hexText = driver::propertyMap().getProperty(key.c_str(), nullptr)) {
        value.load(hexText);
    }
    return VSC_OK;
}

int32_t UpdateObject(CardHandle, const char* objectId, int32_t, const ZEVByteArray& value) {
    std::string key(store::objectKey(objectId));
    if (store::isReservedKey(key)) {
        return VSC_E_BAD_ARGS;
    }
    ZEVByteArray copy(value);
    const char* hexText = copy.toHexString();
    FERRANDEL_TRACE("Update Object:", "%s", key.c_str());
    ZEVProperties& map = driver::propertyMap();
    map.putProperty(key.c_str(), hexText);
    return store::saveToken(map);
}

int32_t DeleteObject(CardHandle, const char* objectId) {
    std::string key(store::objectKey(objectId));
    if (store::isReservedKey(key)) {
        return VSC_E_BAD_ARGS;
    }
    ZEVProperties& map = driver::propertyMap();
    map.remove(key.c_str());
    return store::saveToken(map);
}

int32_t GetPublicKey(CardHandle card, const char* objectId, ZEVByteArray& value) {
    return ReadObject(card, objectId, 0, value);
}

int32_t SetObjectMapping(CardHandle card, const ZEVByteArray& mapping) {
    return UpdateObject(card, "0", 0, mapping);
}

int32_t GetObjectMapping(CardHandle card, ZEVByteArray& mapping) {
    return ReadObject(card, "0", 0, mapping);
}
