// The exported C_ functions and the function list that hands them out.
#include "pkcs11/entry/entry_points.h"

#if defined(_WIN32)
// CK_SPEC: dllexport, as the standard header declares every C_ function
// when the module is built.
#define EXPORTED extern "C" CK_SPEC
#else
// The C linkage keeps the unmangled names that clients look up, and the visibility keeps them
// exported even when the build hides symbols by default.
#define EXPORTED extern "C" __attribute__((visibility("default")))
#endif

using namespace p11;

// Declared ahead because the table below needs this function's address while its definition needs
// the table's.
EXPORTED CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

// The wrappers from here on only pass their arguments on in order. Locking, checks and the
// handling of exceptions belong to the functions they call, so no exception should cross this C
// boundary.
EXPORTED CK_RV C_Initialize(CK_VOID_PTR a) { return initialize(a); }
EXPORTED CK_RV C_Finalize(CK_VOID_PTR a) { return finalize(a); }
EXPORTED CK_RV C_GetInfo(CK_INFO_PTR a) { return getInfo(a); }
EXPORTED CK_RV C_GetSlotList(CK_BBOOL a, CK_SLOT_ID_PTR b, CK_ULONG_PTR c) { return getSlotList(a, b, c); }
EXPORTED CK_RV C_GetSlotInfo(CK_SLOT_ID a, CK_SLOT_INFO_PTR b) { return getSlotInfo(a, b); }
EXPORTED CK_RV C_GetTokenInfo(CK_SLOT_ID a, CK_TOKEN_INFO_PTR b) { return getTokenInfo(a, b); }
EXPORTED CK_RV C_GetMechanismList(CK_SLOT_ID a, CK_MECHANISM_TYPE_PTR b, CK_ULONG_PTR c) {
    return getMechanismList(a, b, c);
}
EXPORTED CK_RV C_GetMechanismInfo(CK_SLOT_ID a, CK_MECHANISM_TYPE b, CK_MECHANISM_INFO_PTR c) {
    return getMechanismInfo(a, b, c);
}
// The fourth argument, the label, is passed on although initToken leaves it unnamed.
EXPORTED CK_RV C_InitToken(CK_SLOT_ID a, CK_UTF8CHAR_PTR b, CK_ULONG c, CK_UTF8CHAR_PTR d) {
    return initToken(a, b, c, d);
}
EXPORTED CK_RV C_InitPIN(CK_SESSION_HANDLE a, CK_UTF8CHAR_PTR b, CK_ULONG c) { return initPin(a, b, c); }
// The old PIN and its length come first, then the new ones. Both pairs have the same types, so the
// compiler would not notice a swap.
EXPORTED CK_RV C_SetPIN(CK_SESSION_HANDLE a, CK_UTF8CHAR_PTR b, CK_ULONG c, CK_UTF8CHAR_PTR d, CK_ULONG e) {
    return setPin(a, b, c, d, e);
}
EXPORTED CK_RV C_OpenSession(CK_SLOT_ID a, CK_FLAGS b, CK_VOID_PTR c, CK_NOTIFY d, CK_SESSION_HANDLE_PTR e) {
    return openSession(a, b, c, d, e);
}
EXPORTED CK_RV C_CloseSession(CK_SESSION_HANDLE a) { return closeSession(a); }
EXPORTED CK_RV C_CloseAllSessions(CK_SLOT_ID a) { return closeAllSessions(a); }
EXPORTED CK_RV C_GetSessionInfo(CK_SESSION_HANDLE a, CK_SESSION_INFO_PTR b) { return getSessionInfo(a, b); }
// Forwarded instead of answered with notSupported, so that the session handle is still checked.
// C_SetOperationState does the same.
EXPORTED CK_RV C_GetOperationState(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG_PTR c) {
    return getOperationState(a, b, c);
}
EXPORTED CK_RV C_SetOperationState(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c, CK_OBJECT_HANDLE d,
                                   CK_OBJECT_HANDLE e) {
    return setOperationState(a, b, c, d, e);
}
// The user type goes through unchecked, and login answers an unknown one with
// CKR_USER_TYPE_INVALID.
EXPORTED CK_RV C_Login(CK_SESSION_HANDLE a, CK_USER_TYPE b, CK_UTF8CHAR_PTR c, CK_ULONG d) { return login(a, b, c, d); }
EXPORTED CK_RV C_Logout(CK_SESSION_HANDLE a) { return logout(a); }
EXPORTED CK_RV C_CreateObject(CK_SESSION_HANDLE a, CK_ATTRIBUTE_PTR b, CK_ULONG c, CK_OBJECT_HANDLE_PTR d) {
    return createObject(a, b, c, d);
}
EXPORTED CK_RV C_CopyObject(CK_SESSION_HANDLE a, CK_OBJECT_HANDLE b, CK_ATTRIBUTE_PTR c, CK_ULONG d,
                            CK_OBJECT_HANDLE_PTR e) {
    return copyObject(a, b, c, d, e);
}
EXPORTED CK_RV C_DestroyObject(CK_SESSION_HANDLE a, CK_OBJECT_HANDLE b) { return destroyObject(a, b); }
EXPORTED CK_RV C_GetObjectSize(CK_SESSION_HANDLE a, CK_OBJECT_HANDLE b, CK_ULONG_PTR c) {
    return getObjectSize(a, b, c);
}
EXPORTED CK_RV C_GetAttributeValue(CK_SESSION_HANDLE a, CK_OBJECT_HANDLE b, CK_ATTRIBUTE_PTR c, CK_ULONG d) {
    return getAttributeValue(a, b, c, d);
}
EXPORTED CK_RV C_SetAttributeValue(CK_SESSION_HANDLE a, CK_OBJECT_HANDLE b, CK_ATTRIBUTE_PTR c, CK_ULONG d) {
    return setAttributeValue(a, b, c, d);
}
EXPORTED CK_RV C_FindObjectsInit(CK_SESSION_HANDLE a, CK_ATTRIBUTE_PTR b, CK_ULONG c) {
    return findObjectsInit(a, b, c);
}
EXPORTED CK_RV C_FindObjects(CK_SESSION_HANDLE a, CK_OBJECT_HANDLE_PTR b, CK_ULONG c, CK_ULONG_PTR d) {
    return findObjects(a, b, c, d);
}
EXPORTED CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE a) { return findObjectsFinal(a); }
EXPORTED CK_RV C_EncryptInit(CK_SESSION_HANDLE a, CK_MECHANISM_PTR b, CK_OBJECT_HANDLE c) {
    return encryptInit(a, b, c);
}
EXPORTED CK_RV C_Encrypt(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c, CK_BYTE_PTR d, CK_ULONG_PTR e) {
    return encrypt(a, b, c, d, e);
}
// Data cannot be encrypted in parts. The parameters stay unnamed because nothing is read from them
// or written through them: the client's buffer and length are left as they were.
EXPORTED CK_RV C_EncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return notSupported();
}
// Even the refused functions go through notSupported instead of returning a constant, so a client
// that has not initialised the module is told that first.
EXPORTED CK_RV C_EncryptFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) { return notSupported(); }
EXPORTED CK_RV C_DecryptInit(CK_SESSION_HANDLE a, CK_MECHANISM_PTR b, CK_OBJECT_HANDLE c) {
    return decryptInit(a, b, c);
}
EXPORTED CK_RV C_Decrypt(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c, CK_BYTE_PTR d, CK_ULONG_PTR e) {
    return decrypt(a, b, c, d, e);
}
// Decryption in parts is refused just as encryption is, and C_Decrypt takes the whole input at
// once.
EXPORTED CK_RV C_DecryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return notSupported();
}
EXPORTED CK_RV C_DecryptFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) { return notSupported(); }
// The whole digest family is refused, so a client must hash its data elsewhere.
EXPORTED CK_RV C_DigestInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR) { return notSupported(); }
EXPORTED CK_RV C_Digest(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return notSupported(); }
EXPORTED CK_RV C_DigestUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) { return notSupported(); }
EXPORTED CK_RV C_DigestKey(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) { return notSupported(); }
EXPORTED CK_RV C_DigestFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) { return notSupported(); }
EXPORTED CK_RV C_SignInit(CK_SESSION_HANDLE a, CK_MECHANISM_PTR b, CK_OBJECT_HANDLE c) { return signInit(a, b, c); }
EXPORTED CK_RV C_Sign(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c, CK_BYTE_PTR d, CK_ULONG_PTR e) {
    return sign(a, b, c, d, e);
}
// Signing in parts is offered, unlike encryption in parts, so this pair reaches real entry points.
EXPORTED CK_RV C_SignUpdate(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c) { return signUpdate(a, b, c); }
EXPORTED CK_RV C_SignFinal(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG_PTR c) { return signFinal(a, b, c); }
// Signatures that carry their data are not offered, neither here nor in the verify-recover pair
// below.
EXPORTED CK_RV C_SignRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return notSupported(); }
EXPORTED CK_RV C_SignRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return notSupported();
}
EXPORTED CK_RV C_VerifyInit(CK_SESSION_HANDLE a, CK_MECHANISM_PTR b, CK_OBJECT_HANDLE c) {
    return verifyInit(a, b, c);
}
// The last argument is the signature's length by value, whereas C_Sign takes a pointer there
// because it reports a length back.
EXPORTED CK_RV C_Verify(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c, CK_BYTE_PTR d, CK_ULONG e) {
    return verify(a, b, c, d, e);
}
EXPORTED CK_RV C_VerifyUpdate(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c) { return verifyUpdate(a, b, c); }
EXPORTED CK_RV C_VerifyFinal(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c) { return verifyFinal(a, b, c); }
EXPORTED CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return notSupported(); }
EXPORTED CK_RV C_VerifyRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return notSupported();
}
// The four combined calls each advance two operations at once. Each needs an encryption,
// decryption or digest in parts, and none of those is offered.
EXPORTED CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return notSupported();
}
EXPORTED CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return notSupported();
}
EXPORTED CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return notSupported();
}
EXPORTED CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    return notSupported();
}
// Secret keys cannot be generated. Only key pairs can, through the next function.
EXPORTED CK_RV C_GenerateKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    return notSupported();
}
// Each template is followed by its own count, public before private, and the two handles for the
// results keep that order.
EXPORTED CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE a, CK_MECHANISM_PTR b, CK_ATTRIBUTE_PTR c, CK_ULONG d,
                                 CK_ATTRIBUTE_PTR e, CK_ULONG f, CK_OBJECT_HANDLE_PTR g, CK_OBJECT_HANDLE_PTR h) {
    return generateKeyPair(a, b, c, d, e, f, g, h);
}
// Wrapping, unwrapping and deriving are all refused, so these functions neither export a key nor
// make a new one from another.
EXPORTED CK_RV C_WrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE, CK_BYTE_PTR,
                         CK_ULONG_PTR) {
    return notSupported();
}
EXPORTED CK_RV C_UnwrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG,
                           CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    return notSupported();
}
EXPORTED CK_RV C_DeriveKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                           CK_OBJECT_HANDLE_PTR) {
    return notSupported();
}
EXPORTED CK_RV C_SeedRandom(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c) { return seedRandom(a, b, c); }
EXPORTED CK_RV C_GenerateRandom(CK_SESSION_HANDLE a, CK_BYTE_PTR b, CK_ULONG c) { return generateRandom(a, b, c); }
// This function and C_CancelFunction are leftovers of the standard's parallel mode, yet they have
// entry points of their own and do not share notSupported.
EXPORTED CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE a) { return getFunctionStatus(a); }
EXPORTED CK_RV C_CancelFunction(CK_SESSION_HANDLE a) { return cancelFunction(a); }
// May block for a long time. Such waits hold none of the module's locks, so that C_Finalize can
// end them.
EXPORTED CK_RV C_WaitForSlotEvent(CK_FLAGS a, CK_SLOT_ID_PTR b, CK_VOID_PTR c) { return waitForSlotEvent(a, b, c); }

namespace {

// Filled by position, so the order must be exactly that of the fields in CK_FUNCTION_LIST. The
// compiler catches a misplaced entry only when the signatures differ: C_EncryptInit and
// C_DecryptInit, or C_SignUpdate and C_VerifyUpdate, could trade places unnoticed and send clients
// to the wrong operation. A function that is not offered still needs its entry, since clients call
// through the table without testing for null.
CK_FUNCTION_LIST functionList = {
    {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR},
    C_Initialize, C_Finalize, C_GetInfo, C_GetFunctionList, C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo,
    C_GetMechanismList, C_GetMechanismInfo, C_InitToken, C_InitPIN, C_SetPIN, C_OpenSession, C_CloseSession,
    C_CloseAllSessions, C_GetSessionInfo, C_GetOperationState, C_SetOperationState, C_Login, C_Logout,
    C_CreateObject, C_CopyObject, C_DestroyObject, C_GetObjectSize, C_GetAttributeValue, C_SetAttributeValue,
    C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal, C_EncryptInit, C_Encrypt, C_EncryptUpdate,
    C_EncryptFinal, C_DecryptInit, C_Decrypt, C_DecryptUpdate, C_DecryptFinal, C_DigestInit, C_Digest,
    C_DigestUpdate, C_DigestKey, C_DigestFinal, C_SignInit, C_Sign, C_SignUpdate, C_SignFinal, C_SignRecoverInit,
    C_SignRecover, C_VerifyInit, C_Verify, C_VerifyUpdate, C_VerifyFinal, C_VerifyRecoverInit, C_VerifyRecover,
    C_DigestEncryptUpdate, C_DecryptDigestUpdate, C_SignEncryptUpdate, C_DecryptVerifyUpdate, C_GenerateKey,
    C_GenerateKeyPair, C_WrapKey, C_UnwrapKey, C_DeriveKey, C_SeedRandom, C_GenerateRandom, C_GetFunctionStatus,
    C_CancelFunction, C_WaitForSlotEvent,
};

}  // namespace

// Works before C_Initialize, as it must, because clients get C_Initialize itself from this table.
// It therefore stays outside guarded and touches no module state.
EXPORTED CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (list == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    *list = &functionList;
    // The client receives a pointer to the module's one static table. It is not a copy, must not
    // be freed, and is valid for as long as the module stays loaded.
    return CKR_OK;
}
