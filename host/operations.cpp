/*
 * Turns a slot of the driver's table into the fixed text a host puts in its messages, by one
 * switch that keeps no state. The results are string literals, so they stay valid for the whole
 * run and must not be freed.
 */
#include "host/operations.h"

namespace host {

const char* operationName(FerrandelSlot slot) {
    switch (slot) {
        case SLOT_CONNECT: return "Connect";
        case SLOT_DISCONNECT: return "Disconnect";
        case SLOT_VERIFY_PIN: return "VerifyPIN";
        case SLOT_CHANGE_PIN: return "ChangePIN";
        case SLOT_INIT_PIN: return "InitPIN";
        case SLOT_UPDATE_OBJECT: return "UpdateObject";
        case SLOT_READ_OBJECT: return "ReadObject";
        case SLOT_ADD_OBJECT: return "AddObject";
        case SLOT_DELETE_OBJECT: return "DeleteObject";
        case SLOT_GET_OBJECT_MAPPING: return "GetObjectMapping";
        case SLOT_SET_OBJECT_MAPPING: return "SetObjectMapping";
        case SLOT_APPLY_PRIVATE_KEY: return "ApplyPrivateKey";
        case SLOT_GENERATE_KEY_PAIR: return "GenerateKeyPair";
        case SLOT_GET_SLOT_LIST: return "GetSlotList";
        case SLOT_IS_CARD_INSERTED: return "IsCardInserted";
        case SLOT_GET_TOKEN_INFO: return "GetTokenInfo";
        case SLOT_GET_ATR: return "GetATR";
        case SLOT_GET_PUBLIC_KEY: return "GetPublicKey";
        case SLOT_PUT_KEY_PAIR: return "PutKeyPair";
        case SLOT_OPEN: return "Open";
        case SLOT_CLOSE: return "Close";
        // Also catches a number cast to the enum that names no slot, so the result is never null.
        // With a default here, common compiler warnings about an unhandled enumerator stay silent.
        default: return "an unknown operation";
    }
}

}  // namespace host
