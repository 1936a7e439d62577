/*
 * Operations that need the driver connect on first use, make the call and turn its status into a
 * return value or a failure code. Questions about the token file itself are answered from its
 * path, with no connection made. Clean-up calls such as discard neither connect nor look at the
 * status, so they belong after a call that already connected. A code change goes through the host
 * layer, so connected_ is set again from the connection afterwards.
 */
#include "pkcs11/card/card.h"

#include <cstring>
#include <optional>

#include "host/code_change.h"
#include "host/token_listing.h"
#include "host/token_location.h"
#include "platform/write_room.h"
#include "pkcs11/base/module_error.h"

namespace p11 {
namespace {

// Room a save needs beyond the file's present size: a new value, a record.
constexpr unsigned long long kSaveMargin = 64 * 1024;

}  // namespace

// The initialisers build on each other: the path needs the folder, and the connection needs the
// reader name, so the members must stay declared in this order.
Card::Card(const DriverLink& driver, std::string readerName)
    : driver_(driver),
      readerName_(std::move(readerName)),
      tokenFolder_(host::tokenFolder()),
      tokenPath_(host::tokenPath(tokenFolder_, readerName_)),
      connection_(driver.library(), readerName_) {}

void Card::ensureConnected() {
    // Sessions reach here at once; the first connects, the others wait for it.
    if (connected_.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard hold(connecting_);
    // Looked at again under the lock, since another session may have connected between the first
    // look and the lock.
    if (connected_.load(std::memory_order_relaxed)) {
        return;
    }
    // A failure leaves connected_ false, so the next driver call tries to connect again.
    require(connection_.connect() == VSC_OK, CKR_DEVICE_ERROR);
    connected_.store(true, std::memory_order_release);
}

void Card::disconnect() {
    if (connected_) {
        connection_.disconnect();
        connected_ = false;
    }
}

FileStamp Card::stamp() const {
    FileStamp stamp;
    stamp.exists = platform::readFileVersion(tokenPath_.c_str(), stamp.version) == platform::FileResult::Ok;
    // With no file the version is reset, so two stamps of a missing file compare equal whatever
    // the failed read left behind.
    if (!stamp.exists) {
        stamp.version = {};
    }
    return stamp;
}

bool Card::blank() const {
    host::TokenListing listing;
    require(listing.read(tokenPath_) == ZEV_OK, CKR_DEVICE_ERROR);
    if (listing.pinSet() || listing.pukSet()) {
        return false;
    }
    for (const std::string& id : listing.objectIds()) {
        if (id != host::kMappingId) {
            return false;
        }
    }
    return true;
}

TokenSnapshot Card::snapshot(zev::FileText storage) const {
    TokenSnapshot snapshot;
    require(snapshot.load(tokenPath_, std::move(storage)), CKR_DEVICE_ERROR);
    return snapshot;
}

void Card::checkStore(int32_t status) const {
    if (status == ZEV_E_DISK_FULL) {
        fail(CKR_DEVICE_MEMORY);
    }
    require(status == VSC_OK, CKR_DEVICE_ERROR);
}

// A file of 10,000 bytes needs 10,000 + 65,536 = 75,536 bytes free. When the free space cannot be
// found out the answer is false, and the caller reports the general error.
bool Card::outOfRoom() const {
    uint64_t needed = stamp().version.size + kSaveMargin;
    std::optional<uint64_t> room = platform::writeRoomIn(tokenFolder_.c_str());
    return room && *room < needed;
}

bool Card::verify(int32_t kind, const char* code) {
    ensureConnected();
    int32_t status = driver_.verifyPin(handle(), kind, code);
    if (status == VSC_SW_PIN_REJECTED) {
        return false;
    }
    require(status == VSC_OK, CKR_DEVICE_ERROR);
    return true;
}

void Card::change(int32_t kind, const char* code, bool initialising) {
    ensureConnected();
    host::CodeCheck check;
    if (initialising) {
        checkStore(driver_.initPin(handle(), code));
        check = host::confirmStored(connection_, kind, code);
    } else {
        check = host::changeCode(connection_, kind, code);
    }
    // A failed save leaves the new code in the driver's memory only: the
    // check connected again and read what the file holds, and only that
    // counts.
    connected_ = connection_.connected();
    // Tested before the connection, so that a full disk named by the driver is reported as
    // CKR_DEVICE_MEMORY even when the connection is gone.
    if (check.stored == host::CodeStored::Refused) {
        checkStore(check.status);
    }
    require(connected_, CKR_DEVICE_ERROR);
    if (check.stored != host::CodeStored::Yes) {
        // Only a rejected code leads on to the free-space test; another status is CKR_DEVICE_ERROR
        // at once.
        require(check.status == VSC_SW_PIN_REJECTED, CKR_DEVICE_ERROR);
        fail(outOfRoom() ? CKR_DEVICE_MEMORY : CKR_DEVICE_ERROR);
    }
}

void Card::write(const std::string& id, const Bytes& value) {
    ensureConnected();
    checkStore(driver_.updateObject(handle(), id, value));
}

void Card::remove(const std::string& id) {
    ensureConnected();
    checkStore(driver_.deleteObject(handle(), id));
}

bool Card::applyPrivateKey(const std::string& keyId, const Bytes& input, std::size_t width,
                           CryptoPP::SecByteBlock& output) {
    ensureConnected();
    CryptoPP::SecByteBlock result;
    // The size test also keeps the subtraction below from wrapping.
    if (driver_.applyPrivateKey(handle(), keyId, false, input, result) != VSC_OK || result.size() > width) {
        return false;
    }
    // The driver gives the fewest bytes; the block is as long as the modulus.
    output.CleanNew(width);
    // Right-aligned behind zeros: a 126-byte result for a width of 128 is copied to offset 2.
    std::memcpy(output.data() + (width - result.size()), result.data(), result.size());
    return true;
}

std::string Card::generateKeyPair(int32_t bits) {
    ensureConnected();
    NewObject made = driver_.generateKeyPair(handle(), bits);
    // The driver may name an object and still report failure; what it stored under that id is
    // taken off before the error goes out.
    if (made.status != VSC_OK && !made.id.empty()) {
        discardKeyPair(made.id);
    }
    require(made.status == VSC_OK && !made.id.empty(), CKR_DEVICE_ERROR);
    return made.id;
}

std::string Card::putKeyPair(const Bytes& modulus, const CryptoPP::SecByteBlock& privateExponent,
                             const Bytes& publicExponent) {
    ensureConnected();
    NewObject made = driver_.putKeyPair(handle(), modulus, privateExponent, publicExponent);
    if (made.status != VSC_OK && !made.id.empty()) {
        discardKeyPair(made.id);
    }
    require(made.status == VSC_OK && !made.id.empty(), CKR_DEVICE_ERROR);
    return made.id;
}

void Card::discardKeyPair(const std::string& keyId) {
    // The private exponent first: a public key left alone is harmless.
    discard("p" + keyId);
    discard(keyId);
}

void Card::discard(const std::string& id) {
    driver_.deleteObject(handle(), id);
}

void Card::putBack(const std::string& id, const Bytes& value) {
    driver_.updateObject(handle(), id, value);
}

}  // namespace p11
