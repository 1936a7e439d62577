#include "tools/key_on_card.h"

#include <cstdio>

#include "tools/object_id_check.h"
#include "tools/public_key.h"
#include "tools/status_text.h"
#include "tools/tool_error.h"

namespace tool {

KeyOnCard findKey(const CardSession& session, const std::string& id) {
    checkObjectId(id);
    ZEVByteArray object;
    session.operation<GetPublicKeyFunction>(SLOT_GET_PUBLIC_KEY)(session.card(), id.c_str(), object);
    std::optional<CryptoPP::RSA::PublicKey> key = decodePublicKey(object);
    if (!key) {
        throw ToolError("no such key: " + id);
    }
    return {id, *key};
}

void reportStoredKey(const CardSession& session, int32_t status, const char* idBuffer, const char* operation) {
    if (status == VSC_OK) {
        std::printf("%s\n", idBuffer);
        return;
    }
    if (idBuffer[0] == '\0') {
        throw ToolError(std::string(operation) + " failed: " + changeStatusText(status));
    }
    // The id was made, so the driver failed while it stored the objects; a
    // public key without its private exponent must not stay on the card.
    auto deleteObject = session.operation<DeleteObjectFunction>(SLOT_DELETE_OBJECT);
    std::string companionId = std::string("p") + idBuffer;
    deleteObject(session.card(), companionId.c_str());
    deleteObject(session.card(), idBuffer);
    throw ToolError(std::string(operation) + " failed: the key could not be stored (" + statusText(status) +
                    "; was the save of the token file refused?)");
}

}  // namespace tool
