#include "pkcs11/card.h"

#include <cstring>

#include "pkcs11/locations.h"
#include "pkcs11/module_error.h"

namespace p11 {

Card::Card(const DriverLink& driver, std::string readerName)
    : driver_(driver), readerName_(std::move(readerName)), tokenPath_(tokenPath(readerName_)) {}

bool Card::ensureConnected() {
    if (connected_) {
        return false;
    }
    CardHandle handle = nullptr;
    require(driver_.connect(readerName_, handle) == VSC_OK, CKR_DEVICE_ERROR);
    handle_ = handle;
    connected_ = true;
    return true;
}

void Card::disconnect() {
    if (connected_) {
        driver_.disconnect(handle_);
        connected_ = false;
    }
}

TokenListing Card::listing() const {
    TokenListing listing;
    require(readListing(tokenPath_, listing), CKR_DEVICE_ERROR);
    return listing;
}

void Card::checkStore(int32_t status) const {
    if (status == ZEV_E_DISK_FULL) {
        fail(CKR_DEVICE_MEMORY);
    }
    require(status == VSC_OK, CKR_DEVICE_ERROR);
}

bool Card::verify(int32_t kind, const std::string& code) {
    ensureConnected();
    int32_t status = driver_.verifyPin(handle_, kind, code);
    if (status == VSC_SW_PIN_REJECTED) {
        return false;
    }
    require(status == VSC_OK, CKR_DEVICE_ERROR);
    return true;
}

void Card::change(int32_t kind, const std::string& code) {
    ensureConnected();
    checkStore(driver_.changePin(handle_, kind, code));
}

void Card::initPin(const std::string& pin) {
    ensureConnected();
    checkStore(driver_.initPin(handle_, pin));
}

Bytes Card::read(const std::string& id) {
    ensureConnected();
    return driver_.readObject(handle_, id);
}

void Card::write(const std::string& id, const Bytes& value) {
    ensureConnected();
    checkStore(driver_.updateObject(handle_, id, value));
}

void Card::remove(const std::string& id) {
    ensureConnected();
    checkStore(driver_.deleteObject(handle_, id));
}

std::string Card::add(const Bytes& value) {
    ensureConnected();
    NewObject made = driver_.newObjectId(handle_);
    checkStore(made.status);
    require(!made.id.empty(), CKR_DEVICE_ERROR);
    write(made.id, value);
    return made.id;
}

Bytes Card::mapping() {
    ensureConnected();
    return driver_.objectMapping(handle_);
}

void Card::setMapping(const Bytes& mapping) {
    ensureConnected();
    checkStore(driver_.setObjectMapping(handle_, mapping));
}

bool Card::applyPrivateKey(const std::string& keyId, const Bytes& input, std::size_t width,
                           CryptoPP::SecByteBlock& output) {
    ensureConnected();
    CryptoPP::SecByteBlock result;
    if (driver_.applyPrivateKey(handle_, keyId, false, input, result) != VSC_OK || result.size() > width) {
        return false;
    }
    // The driver gives the fewest bytes; the block is as long as the modulus.
    output.CleanNew(width);
    std::memcpy(output.data() + (width - result.size()), result.data(), result.size());
    return true;
}

std::string Card::generateKeyPair(int32_t bits) {
    ensureConnected();
    NewObject made = driver_.generateKeyPair(handle_, bits);
    require(made.status == VSC_OK && !made.id.empty(), CKR_DEVICE_ERROR);
    return made.id;
}

std::string Card::putKeyPair(const Bytes& modulus, const CryptoPP::SecByteBlock& privateExponent,
                             const Bytes& publicExponent) {
    ensureConnected();
    NewObject made = driver_.putKeyPair(handle_, modulus, privateExponent, publicExponent);
    if (made.status != VSC_OK && !made.id.empty()) {
        // A half-stored key is of no use: take away what may be left.
        driver_.deleteObject(handle_, "p" + made.id);
        driver_.deleteObject(handle_, made.id);
    }
    require(made.status == VSC_OK && !made.id.empty(), CKR_DEVICE_ERROR);
    return made.id;
}

}  // namespace p11
