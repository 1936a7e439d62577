// The connected card: the driver, the card handle and the token file, with
// each driver result turned into success or a ModuleError. This is the one
// place that reads the driver's status codes.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <cryptopp/secblock.h>

#include "host/card_connection.h"
#include "host/token_listing.h"
#include "host/token_snapshot.h"
#include "platform/file_version.h"
#include "pkcs11/card/driver_link.h"

namespace p11 {

// The module reads the token as every host does.
using host::kMappingId;
using host::TokenSnapshot;

// The state of a token file, to tell whether it changed since it was read.
struct FileStamp {
    bool exists = false;
    platform::FileVersion version;
    bool operator==(const FileStamp&) const = default;
};

class Card {
public:
    Card(const DriverLink& driver, std::string readerName);

    // Connects when not connected yet: only before a driver call, so that
    // reading the token writes nothing. CKR_DEVICE_ERROR when the driver
    // cannot reach the token file. The driver reads the file again by
    // itself whenever another program saved it.
    void ensureConnected();
    void disconnect();
    bool connected() const { return connected_; }
    const std::string& readerName() const { return readerName_; }

    FileStamp stamp() const;
    // A blank card: no PUK, no PIN and no object, the host's object
    // mapping aside.
    bool blank() const;
    // The whole token file as it is now, read without the driver.
    TokenSnapshot snapshot(zev::FileText storage = {}) const;

    // false for a code the card rejects.
    bool verify(int32_t kind, const char* code);
    // Sets the code (kind VSC_KIND_PIN also for InitPIN) and checks that
    // the token file holds it: the driver does not report a failed save.
    // CKR_DEVICE_MEMORY when the disk is full, else CKR_DEVICE_ERROR; the
    // old code then still holds.
    void change(int32_t kind, const char* code, bool initialising);

    void write(const std::string& id, const Bytes& value);
    void remove(const std::string& id);

    // The raw private-key operation, as many bytes as the modulus; false
    // when the driver refuses it.
    bool applyPrivateKey(const std::string& keyId, const Bytes& input, std::size_t width,
                         CryptoPP::SecByteBlock& output);
    std::string generateKeyPair(int32_t bits);
    std::string putKeyPair(const Bytes& modulus, const CryptoPP::SecByteBlock& privateExponent,
                           const Bytes& publicExponent);
    // Takes a key pair that cannot be used off the card, as far as it can.
    void discardKeyPair(const std::string& keyId);
    // Removes a card object, or puts back its value, as far as it can,
    // after a failure already met.
    void discard(const std::string& id);
    void putBack(const std::string& id, const Bytes& value);

private:
    void checkStore(int32_t status) const;
    // Whether the token file's folder lacks the room for another save.
    bool outOfRoom() const;

    CardHandle handle() const { return connection_.card(); }

    const DriverLink& driver_;
    std::string readerName_;
    std::string tokenFolder_;
    std::string tokenPath_;
    // Made once, by the first driver call of any session; let go only while
    // no session uses the card (module_state.h).
    std::mutex connecting_;
    host::CardConnection connection_;
    std::atomic<bool> connected_{false};
};

}  // namespace p11
