// The reader list, the token description, the answer-to-reset and card
// presence. Every answer is fixed: no connection, token file or reader name
// enters into it.
#include <cstdio>
#include <cstring>

#include "driver/trace.h"
#include "ferrandel.h"
#include "reader/token_description.h"

int32_t GetSlotList(ZEVStringVector& readers) {
    FERRANDEL_TRACE("--> GetSlotList", "%s", "");
    readers.add(reader::kReaderName);  // after whatever the list holds already
    return VSC_OK;
}

int32_t GetTokenInfo(const char*, char* serialNumber, char* label, char* manufacturer, char* model) {
    FERRANDEL_TRACE("GetTokenInfo", "--> GetTokenInfo");
    try {
        std::memcpy(serialNumber, reader::kSerialNumber, sizeof reader::kSerialNumber);
        std::snprintf(label, reader::kLabelSize, "Virtual SC-%s", serialNumber);
        std::memcpy(model, reader::kModel, sizeof reader::kModel);
        std::memcpy(manufacturer, reader::kManufacturer, sizeof reader::kManufacturer);
    } catch (...) {
        return VSC_E_FAILED;
    }
    return VSC_OK;
}

int32_t GetATR(const char*, ZEVByteArray& atr) {
    atr.load(reader::kAtrHex);
    return VSC_OK;
}

int32_t IsCardInserted(const char*) {
    FERRANDEL_TRACE("IsCardInserted", "--> IsCardInserted");
    FERRANDEL_TRACE("IsCardInserted", "CARD_INSERTED");
    return VSC_OK;
}
