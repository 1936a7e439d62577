// ferrandel: the virtual smart card token driver, as a host sees it.
//
// A host loads libferrandel.so, calls GetFunctionList to fill a table of at
// least 24 slots and calls the operations through it. Four operations have
// no slot and are reached by their export names only: GetMemorySize,
// FreeMemory, waitForCardEvent and cancelWaitForCardEvent.
#pragma once

#include <cstdint>

#include "library_export.h"
#include "zev2.h"

// Status codes. Every operation but Close returns one; 0 is success. Codes
// are compared as signed 32-bit values: SCARD_E_CANCELLED is negative.
inline constexpr int32_t VSC_OK = 0;
inline constexpr int32_t VSC_E_BAD_ARGS = 0x77770008;
inline constexpr int32_t VSC_E_BAD_PADDING = 0x77770010;
inline constexpr int32_t VSC_E_FAILED = 0x77770012;
inline constexpr int32_t VSC_SW_PIN_REJECTED = 0x6983;
// The Windows SDK defines it as a macro of the same value (winerror.h).
#if !defined(SCARD_E_CANCELLED)
inline constexpr int32_t SCARD_E_CANCELLED = static_cast<int32_t>(0x80100002u);
#endif

// The card handle that Connect hands out and every card operation takes.
using CardHandle = void**;

// Kinds of code for VerifyPIN and ChangePIN: 1 is the user PIN, every other
// value the PUK.
inline constexpr int32_t VSC_KIND_PIN = 1;
inline constexpr int32_t VSC_KIND_PUK = 2;

// Room an id buffer must have for an id the driver makes, NUL included.
inline constexpr int VSC_ID_BUFFER_SIZE = 24;

// Slots of the driver function table. Slots 19 to 21 and any slot past 23
// are the host's: the driver neither reads nor writes them.
enum FerrandelSlot : int {
    SLOT_CONNECT = 0,
    SLOT_DISCONNECT = 1,
    SLOT_VERIFY_PIN = 2,
    SLOT_CHANGE_PIN = 3,
    SLOT_INIT_PIN = 4,
    SLOT_UPDATE_OBJECT = 5,
    SLOT_READ_OBJECT = 6,
    SLOT_ADD_OBJECT = 7,
    SLOT_DELETE_OBJECT = 8,
    SLOT_GET_OBJECT_MAPPING = 9,
    SLOT_SET_OBJECT_MAPPING = 10,
    SLOT_APPLY_PRIVATE_KEY = 11,
    SLOT_GENERATE_KEY_PAIR = 12,
    SLOT_GET_SLOT_LIST = 13,
    SLOT_IS_CARD_INSERTED = 14,
    SLOT_GET_TOKEN_INFO = 15,
    SLOT_GET_ATR = 16,
    SLOT_GET_PUBLIC_KEY = 17,
    SLOT_PUT_KEY_PAIR = 18,
    SLOT_OPEN = 22,
    SLOT_CLOSE = 23,
    FERRANDEL_TABLE_SLOTS = 24,
};

// One slot of the table. A host casts it back to the operation's type.
using FerrandelFunction = void (*)();

extern "C" FERRANDEL_API void GetFunctionList(FerrandelFunction* functionTable);

FERRANDEL_API int32_t Connect(const char* readerName, CardHandle* cardHandle);
FERRANDEL_API int32_t Disconnect(CardHandle card);

FERRANDEL_API int32_t VerifyPIN(CardHandle card, int32_t kind, const char* code);
FERRANDEL_API int32_t ChangePIN(CardHandle card, int32_t kind, const char* newCode);
FERRANDEL_API int32_t InitPIN(CardHandle card, const char* newPin);

FERRANDEL_API int32_t UpdateObject(CardHandle card, const char* objectId, int32_t unused,
                                   const ZEVByteArray& value);
FERRANDEL_API int32_t ReadObject(CardHandle card, const char* objectId, int32_t unused,
                                 ZEVByteArray& value);
FERRANDEL_API int32_t AddObject(CardHandle card, const ZEVByteArray& value, int32_t isPrivate,
                                char* idBuffer);
FERRANDEL_API int32_t DeleteObject(CardHandle card, const char* objectId);
FERRANDEL_API int32_t GetObjectMapping(CardHandle card, ZEVByteArray& mapping);
FERRANDEL_API int32_t SetObjectMapping(CardHandle card, const ZEVByteArray& mapping);
FERRANDEL_API int32_t GetPublicKey(CardHandle card, const char* objectId, ZEVByteArray& value);

FERRANDEL_API int32_t ApplyPrivateKey(CardHandle card, const char* objectId, int32_t strip,
                                      const ZEVByteArray& input, ZEVByteArray& output);
FERRANDEL_API int32_t GenerateKeyPair(CardHandle card, int32_t bits, const ZEVByteArray& unused,
                                      char* idBuffer);
FERRANDEL_API int32_t PutKeyPair(CardHandle card, const ZEVByteArray& modulus,
                                 const ZEVByteArray& privateExponent,
                                 const ZEVByteArray& publicExponent, char* idBuffer);

FERRANDEL_API int32_t GetSlotList(ZEVStringVector& readers);
FERRANDEL_API int32_t IsCardInserted(const char* readerName);
FERRANDEL_API int32_t GetTokenInfo(const char* readerName, char* serialNumber, char* label,
                                   char* manufacturer, char* model);
FERRANDEL_API int32_t GetATR(const char* readerName, ZEVByteArray& atr);

FERRANDEL_API int32_t Open();
FERRANDEL_API void Close();
FERRANDEL_API int32_t GetMemorySize(int32_t* first, int32_t* second, int32_t* third,
                                    int32_t* fourth, int32_t* fifth);
FERRANDEL_API int32_t FreeMemory(ZEVByteArray* byteArray);

FERRANDEL_API int32_t waitForCardEvent(const char* readerName, int32_t* event);
FERRANDEL_API int32_t cancelWaitForCardEvent();

// The operations' types, for a host that casts a slot or a looked-up export.
using ConnectFunction = decltype(&Connect);
using DisconnectFunction = decltype(&Disconnect);
using VerifyPINFunction = decltype(&VerifyPIN);
using ChangePINFunction = decltype(&ChangePIN);
using InitPINFunction = decltype(&InitPIN);
using UpdateObjectFunction = decltype(&UpdateObject);
using ReadObjectFunction = decltype(&ReadObject);
using AddObjectFunction = decltype(&AddObject);
// Spelt out: on Windows, wingdi.h declares a DeleteObject of its own, which
// would make decltype(&DeleteObject) ambiguous in a host that includes it.
using DeleteObjectFunction = int32_t (*)(CardHandle card, const char* objectId);
using GetObjectMappingFunction = decltype(&GetObjectMapping);
using SetObjectMappingFunction = decltype(&SetObjectMapping);
using GetPublicKeyFunction = decltype(&GetPublicKey);
using ApplyPrivateKeyFunction = decltype(&ApplyPrivateKey);
using GenerateKeyPairFunction = decltype(&GenerateKeyPair);
using PutKeyPairFunction = decltype(&PutKeyPair);
using GetSlotListFunction = decltype(&GetSlotList);
using IsCardInsertedFunction = decltype(&IsCardInserted);
using GetTokenInfoFunction = decltype(&GetTokenInfo);
using GetATRFunction = decltype(&GetATR);
using OpenFunction = decltype(&Open);
using CloseFunction = decltype(&Close);
using GetMemorySizeFunction = decltype(&GetMemorySize);
using FreeMemoryFunction = decltype(&FreeMemory);
using WaitForCardEventFunction = decltype(&waitForCardEvent);
using CancelWaitForCardEventFunction = decltype(&cancelWaitForCardEvent);
using GetFunctionListFunction = decltype(&GetFunctionList);
