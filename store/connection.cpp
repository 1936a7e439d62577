// Connect and Disconnect: binding the property map to a reader's token file.
#include "driver/trace.h"
#include "ferrandel.h"
#include "store/token_file.h"

int32_t Connect(const char* readerName, CardHandle* cardHandle) {
    FERRANDEL_TRACE("Connect", "--> Connect");

    // The name is part of a path: it must not lead out of the token folder.
    if (!store::isAcceptableReaderName(readerName)) {
        return VSC_E_BAD_ARGS;
    }
    char tokenPath[platform::kMaxPath];
    int32_t folder = platform::getCommonAppDataFolder(tokenPath);
    if (folder < 0) {
        return folder;
    }
    if (!store::appendTokenFileName(tokenPath, readerName)) {
        return VSC_E_BAD_ARGS;
    }

    ZEVProperties& map = driver::propertyMap();
    int32_t loaded = map.load(tokenPath);
    if (loaded == ZEV_E_FILE_NOT_FOUND) {
        // A new token starts empty: nothing of a token connected before may
        // be saved into this reader's file.
        map.removeAll();
    } else if (loaded != ZEV_OK) {
        return loaded;
    }
    map.putProperty(store::kReaderKey, tokenPath);
    map.save(tokenPath, "");  // a failure shows at the next save that reports

    *cardHandle = driver::cardHandle();
    return VSC_OK;
}

int32_t Disconnect(CardHandle card) {
    FERRANDEL_TRACE("Disconnect", "--> Disconnect, %p", static_cast<void*>(card));
    driver::propertyMap().removeAll();
    FERRANDEL_TRACE("Disconnect", "<-- Disconnect");
    return VSC_OK;
}
