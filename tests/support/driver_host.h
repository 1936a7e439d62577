// The driver as a host sees it: libferrandel.so or ferrandel.dll loaded by
// the host layer, its table filled by GetFunctionList, every call made
// through a slot or an export looked up by name.
//
// The driver is loaded once per process, into a fresh temporary folder that
// holds its data folder (FERRANDEL_DATA_DIR), its registry file
// (ZEV_REGISTRY_FILE, empty: trace off, no default PIN) and, as the current
// folder, its default log file. On Windows the data folder is the
// machine's and the registry the real one, its configuration key removed.
#pragma once

#include <memory>
#include <string>

#include "ferrandel.h"
#include "host/driver_library.h"
#include "tests/support/temp_folder.h"

namespace testing_support {

class DriverHost {
public:
    static DriverHost& instance();

    const std::string& root() const { return folder_.path(); }
    std::string dataFolder() const { return tokenFolderIn(folder_); }
    std::string tokenPath(const std::string& readerName) const { return tokenFileIn(dataFolder(), readerName); }

    template <typename Function>
    Function slot(int index) const {
        return reinterpret_cast<Function>(driver_->slot(index));
    }
    // An export by its symbol name, or null.
    void* symbol(const char* name) const { return driver_->symbol(name); }

    ConnectFunction connect() const { return slot<ConnectFunction>(SLOT_CONNECT); }
    DisconnectFunction disconnect() const { return slot<DisconnectFunction>(SLOT_DISCONNECT); }
    VerifyPINFunction verifyPin() const { return slot<VerifyPINFunction>(SLOT_VERIFY_PIN); }
    ChangePINFunction changePin() const { return slot<ChangePINFunction>(SLOT_CHANGE_PIN); }
    InitPINFunction initPin() const { return slot<InitPINFunction>(SLOT_INIT_PIN); }
    UpdateObjectFunction updateObject() const { return slot<UpdateObjectFunction>(SLOT_UPDATE_OBJECT); }
    ReadObjectFunction readObject() const { return slot<ReadObjectFunction>(SLOT_READ_OBJECT); }
    AddObjectFunction addObject() const { return slot<AddObjectFunction>(SLOT_ADD_OBJECT); }
    DeleteObjectFunction deleteObject() const { return slot<DeleteObjectFunction>(SLOT_DELETE_OBJECT); }
    GetObjectMappingFunction getObjectMapping() const {
        return slot<GetObjectMappingFunction>(SLOT_GET_OBJECT_MAPPING);
    }
    SetObjectMappingFunction setObjectMapping() const {
        return slot<SetObjectMappingFunction>(SLOT_SET_OBJECT_MAPPING);
    }
    ApplyPrivateKeyFunction applyPrivateKey() const {
        return slot<ApplyPrivateKeyFunction>(SLOT_APPLY_PRIVATE_KEY);
    }
    GenerateKeyPairFunction generateKeyPair() const {
        return slot<GenerateKeyPairFunction>(SLOT_GENERATE_KEY_PAIR);
    }
    GetSlotListFunction getSlotList() const { return slot<GetSlotListFunction>(SLOT_GET_SLOT_LIST); }
    IsCardInsertedFunction isCardInserted() const {
        return slot<IsCardInsertedFunction>(SLOT_IS_CARD_INSERTED);
    }
    GetTokenInfoFunction getTokenInfo() const { return slot<GetTokenInfoFunction>(SLOT_GET_TOKEN_INFO); }
    GetATRFunction getAtr() const { return slot<GetATRFunction>(SLOT_GET_ATR); }
    GetPublicKeyFunction getPublicKey() const { return slot<GetPublicKeyFunction>(SLOT_GET_PUBLIC_KEY); }
    PutKeyPairFunction putKeyPair() const { return slot<PutKeyPairFunction>(SLOT_PUT_KEY_PAIR); }
    OpenFunction open() const { return slot<OpenFunction>(SLOT_OPEN); }
    CloseFunction close() const { return slot<CloseFunction>(SLOT_CLOSE); }

    GetMemorySizeFunction getMemorySize() const;
    FreeMemoryFunction freeMemory() const;
    WaitForCardEventFunction waitForCardEvent() const;
    CancelWaitForCardEventFunction cancelWaitForCardEvent() const;

    // Connects to a reader of the test's own (so tests never share a token
    // file) and returns the card handle; fails the test when Connect fails.
    CardHandle connectFresh(const std::string& readerName);

private:
    DriverHost();
    TempFolder folder_;
    std::unique_ptr<host::DriverLibrary> driver_;
};

// Byte arrays from and to hex, for compact test tables.
std::string hexOf(const ZEVByteArray& bytes);
ZEVByteArray bytesOf(const std::string& hex);

}  // namespace testing_support
