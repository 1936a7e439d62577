// The connected card: the driver, the card handle and the token file, with
// each driver result turned into success or a ModuleError. This is the one
// place that reads the driver's status codes.
#pragma once

#include <string>

#include <cryptopp/secblock.h>

#include "pkcs11/driver_link.h"
#include "pkcs11/token_listing.h"

namespace p11 {

class Card {
public:
    Card(const DriverLink& driver, std::string readerName);

    // Connects when not connected yet (true then); CKR_DEVICE_ERROR when
    // the driver cannot reach the token file.
    bool ensureConnected();
    void disconnect();
    bool connected() const { return connected_; }
    const std::string& readerName() const { return readerName_; }

    FileStamp stamp() const { return stampOf(tokenPath_); }
    TokenListing listing() const;

    // false for a code the card rejects.
    bool verify(int32_t kind, const std::string& code);
    void change(int32_t kind, const std::string& code);
    void initPin(const std::string& pin);

    Bytes read(const std::string& id);
    void write(const std::string& id, const Bytes& value);
    void remove(const std::string& id);
    // Stores the value under a new object id and returns the id.
    std::string add(const Bytes& value);
    Bytes mapping();
    void setMapping(const Bytes& mapping);

    // The raw private-key operation, as many bytes as the modulus; false
    // when the driver refuses it.
    bool applyPrivateKey(const std::string& keyId, const Bytes& input, std::size_t width,
                         CryptoPP::SecByteBlock& output);
    std::string generateKeyPair(int32_t bits);
    std::string putKeyPair(const Bytes& modulus, const CryptoPP::SecByteBlock& privateExponent,
                           const Bytes& publicExponent);

private:
    void checkStore(int32_t status) const;

    const DriverLink& driver_;
    std::string readerName_;
    std::string tokenPath_;
    CardHandle handle_ = nullptr;
    bool connected_ = false;
};

}  // namespace p11
