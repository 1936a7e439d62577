/*
 * Fills a host's table with the addresses of the operations that have a slot, each cast to one
 * common pointer type. The table is the caller's memory and nothing is kept here, so a host can
 * fill several tables, or the same one again, and needs no call to Open first.
 */
#include "ferrandel.h"

namespace {

template <typename Operation>
FerrandelFunction slotOf(Operation operation) {
    // The cast drops the signature. Every slot then has the same type, so the compiler can't tell
    // when an operation is put in another's slot: each index below must match its function by eye.
    return reinterpret_cast<FerrandelFunction>(operation);
}

}  // namespace

// Slots 19 to 21, and any slot past 23, belong to the host: never touched.
extern "C" void GetFunctionList(FerrandelFunction* functionTable) {
    functionTable[SLOT_CONNECT] = slotOf(&Connect);
    functionTable[SLOT_DISCONNECT] = slotOf(&Disconnect);
    functionTable[SLOT_VERIFY_PIN] = slotOf(&VerifyPIN);
    functionTable[SLOT_CHANGE_PIN] = slotOf(&ChangePIN);
    functionTable[SLOT_INIT_PIN] = slotOf(&InitPIN);
    functionTable[SLOT_UPDATE_OBJECT] = slotOf(&UpdateObject);
    functionTable[SLOT_READ_OBJECT] = slotOf(&ReadObject);
    functionTable[SLOT_ADD_OBJECT] = slotOf(&AddObject);
    functionTable[SLOT_DELETE_OBJECT] = slotOf(&DeleteObject);
    functionTable[SLOT_GET_OBJECT_MAPPING] = slotOf(&GetObjectMapping);
    functionTable[SLOT_SET_OBJECT_MAPPING] = slotOf(&SetObjectMapping);
    functionTable[SLOT_APPLY_PRIVATE_KEY] = slotOf(&ApplyPrivateKey);
    functionTable[SLOT_GENERATE_KEY_PAIR] = slotOf(&GenerateKeyPair);
    functionTable[SLOT_GET_SLOT_LIST] = slotOf(&GetSlotList);
    functionTable[SLOT_IS_CARD_INSERTED] = slotOf(&IsCardInserted);
    functionTable[SLOT_GET_TOKEN_INFO] = slotOf(&GetTokenInfo);
    functionTable[SLOT_GET_ATR] = slotOf(&GetATR);
    functionTable[SLOT_GET_PUBLIC_KEY] = slotOf(&GetPublicKey);
    functionTable[SLOT_PUT_KEY_PAIR] = slotOf(&PutKeyPair);
    functionTable[SLOT_OPEN] = slotOf(&Open);
    functionTable[SLOT_CLOSE] = slotOf(&Close);
}
