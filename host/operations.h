// The driver's table as types: each slot with the operation's type and its
// name, so a host calls a slot without a cast of its own and names an
// operation the driver left out in its messages.
#pragma once

#include "ferrandel.h"

namespace host {

template <FerrandelSlot slot>
struct SlotOperation;

#define HOST_SLOT_OPERATION(SLOT, FUNCTION)   \
    template <>                               \
    struct SlotOperation<SLOT> {              \
        using Type = FUNCTION;                \
    };
HOST_SLOT_OPERATION(SLOT_CONNECT, ConnectFunction)
HOST_SLOT_OPERATION(SLOT_DISCONNECT, DisconnectFunction)
HOST_SLOT_OPERATION(SLOT_VERIFY_PIN, VerifyPINFunction)
HOST_SLOT_OPERATION(SLOT_CHANGE_PIN, ChangePINFunction)
HOST_SLOT_OPERATION(SLOT_INIT_PIN, InitPINFunction)
HOST_SLOT_OPERATION(SLOT_UPDATE_OBJECT, UpdateObjectFunction)
HOST_SLOT_OPERATION(SLOT_READ_OBJECT, ReadObjectFunction)
HOST_SLOT_OPERATION(SLOT_ADD_OBJECT, AddObjectFunction)
HOST_SLOT_OPERATION(SLOT_DELETE_OBJECT, DeleteObjectFunction)
HOST_SLOT_OPERATION(SLOT_GET_OBJECT_MAPPING, GetObjectMappingFunction)
HOST_SLOT_OPERATION(SLOT_SET_OBJECT_MAPPING, SetObjectMappingFunction)
HOST_SLOT_OPERATION(SLOT_APPLY_PRIVATE_KEY, ApplyPrivateKeyFunction)
HOST_SLOT_OPERATION(SLOT_GENERATE_KEY_PAIR, GenerateKeyPairFunction)
HOST_SLOT_OPERATION(SLOT_GET_SLOT_LIST, GetSlotListFunction)
HOST_SLOT_OPERATION(SLOT_IS_CARD_INSERTED, IsCardInsertedFunction)
HOST_SLOT_OPERATION(SLOT_GET_TOKEN_INFO, GetTokenInfoFunction)
HOST_SLOT_OPERATION(SLOT_GET_ATR, GetATRFunction)
HOST_SLOT_OPERATION(SLOT_GET_PUBLIC_KEY, GetPublicKeyFunction)
HOST_SLOT_OPERATION(SLOT_PUT_KEY_PAIR, PutKeyPairFunction)
HOST_SLOT_OPERATION(SLOT_OPEN, OpenFunction)
HOST_SLOT_OPERATION(SLOT_CLOSE, CloseFunction)
#undef HOST_SLOT_OPERATION

// "Connect", "VerifyPIN", ...; "an unknown operation" for a slot the
// driver does not fill.
const char* operationName(FerrandelSlot slot);

// The four exports without a slot, by their C++ export names.
namespace exported {
inline constexpr const char* kGetFunctionList = "GetFunctionList";
inline constexpr const char* kGetMemorySize = "_Z13GetMemorySizePiS_S_S_S_";
inline constexpr const char* kFreeMemory = "_Z10FreeMemoryP12ZEVByteArray";
inline constexpr const char* kWaitForCardEvent = "_Z16waitForCardEventPKcPi";
inline constexpr const char* kCancelWaitForCardEvent = "_Z22cancelWaitForCardEventv";
}  // namespace exported

}  // namespace host
