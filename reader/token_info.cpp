// The reader list, the token description, the answer-to-reset and card
// presence. Every answer is fixed: no connection, token file or reader name
// enters into it.
#include <cstdio>
#include <cstring>

#include "reader/reader.h"
#include "reader/token_description.h"

namespace reader {

void listReaders(ZEVStringVector& readers) {
    readers.add(kReaderName);
}

void describeToken(char* serialNumber, char* label, char* manufacturer, char* model) {
    std::memcpy(serialNumber, kSerialNumber, sizeof kSerialNumber);
    std::snprintf(label, kLabelSize, "Virtual SC-%s", serialNumber);
    std::memcpy(model, kModel, sizeof kModel);
    std::memcpy(manufacturer, kManufacturer, sizeof kManufacturer);
}

void answerToReset(ZEVByteArray& atr) {
    atr.load(kAtrHex);
}

void reportCardPresence(const store::Tracer& tracer) {
    FERRANDEL_TRACE(tracer, "IsCardInserted", "CARD_INSERTED");
}

}  // namespace reader
