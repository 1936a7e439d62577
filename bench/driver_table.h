// The driver as a host reaches it: libferrandel.so loaded by the host layer
// and its table filled by GetFunctionList. An operation whose slot the driver left
// empty is not built yet; its benchmarks report no figure.
#pragma once

#include <memory>
#include <string>

#include "ferrandel.h"
#include "host/driver_library.h"

namespace bench {

class DriverTable {
public:
    // Loads the driver with its token folder and its (empty) registry file
    // inside `workFolder`: trace off, no default PIN. FERRANDEL_BENCH_LIBRARY,
    // when set, names another build of the driver to load.
    explicit DriverTable(const std::string& workFolder);
    DriverTable(const DriverTable&) = delete;
    DriverTable& operator=(const DriverTable&) = delete;

    const std::string& tokenFolder() const { return tokenFolder_; }
    std::string tokenPath(const std::string& readerName) const {
        return tokenFolder_ + "/" + readerName + ".bin";
    }
    const std::string& libraryPath() const { return libraryPath_; }

    bool has(int slot) const { return driver_->has(slot); }
    template <typename Function>
    Function slot(int index) const {
        return reinterpret_cast<Function>(driver_->slot(index));
    }

    ConnectFunction connect() const { return slot<ConnectFunction>(SLOT_CONNECT); }
    VerifyPINFunction verifyPin() const { return slot<VerifyPINFunction>(SLOT_VERIFY_PIN); }
    ChangePINFunction changePin() const { return slot<ChangePINFunction>(SLOT_CHANGE_PIN); }
    UpdateObjectFunction updateObject() const { return slot<UpdateObjectFunction>(SLOT_UPDATE_OBJECT); }
    ReadObjectFunction readObject() const { return slot<ReadObjectFunction>(SLOT_READ_OBJECT); }
    AddObjectFunction addObject() const { return slot<AddObjectFunction>(SLOT_ADD_OBJECT); }
    DeleteObjectFunction deleteObject() const { return slot<DeleteObjectFunction>(SLOT_DELETE_OBJECT); }
    ApplyPrivateKeyFunction applyPrivateKey() const {
        return slot<ApplyPrivateKeyFunction>(SLOT_APPLY_PRIVATE_KEY);
    }
    GenerateKeyPairFunction generateKeyPair() const {
        return slot<GenerateKeyPairFunction>(SLOT_GENERATE_KEY_PAIR);
    }
    PutKeyPairFunction putKeyPair() const { return slot<PutKeyPairFunction>(SLOT_PUT_KEY_PAIR); }

    // Connects to a reader's token and returns the card handle; throws when
    // Connect fails.
    CardHandle connectTo(const std::string& readerName) const;

private:
    std::string tokenFolder_;
    std::string libraryPath_;
    std::unique_ptr<host::DriverLibrary> driver_;
};

}  // namespace bench
