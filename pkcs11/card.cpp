/*
 * Carries out the module's card operations through the driver link and turns driver statuses into
 * thrown CKR results. Most operations connect on first use, while listing and snapshot read the
 * token file directly and need no connection. Changing a code goes further: it reconnects and
 * verifies, so that success means the file holds the new code. The clean-up methods neither
 * connect nor report a failure, so they belong after a call that has connected.
 */
#include "pkcs11/card.h"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cstring>

#include "pkcs11/locations.h"
#include "pkcs11/module_error.h"

namespace p11 {
namespace {

// Room a save needs beyond the file's present size: a new value, a record.
constexpr unsigned long long kSaveMargin = 64 * 1024;

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// The path is computed from the member, as the parameter has been moved from by then; readerName_
// must therefore be declared before tokenPath_.
Card::Card(const DriverLink& driver, std::string readerName)
    : driver_(driver), readerName_(std::move(readerName)), tokenPath_(tokenPath(readerName_)) {}

void Card::ensureConnected() {
    // Sessions reach here at once; the first connects, the others wait for it.
    if (connected_.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard hold(connecting_);
    // A thread that waited for the lock finds the connection already made and must not open a
    // second one.
    if (connected_.load(std::memory_order_relaxed)) {
        return;
    }
    CardHandle handle = nullptr;
    require(driver_.connect(readerName_, handle) == VSC_OK, CKR_DEVICE_ERROR);
    handle_ = handle;
    // Set last, after handle_: the release pairs with the acquire load above, so a thread that
    // sees true also sees the handle.
    connected_.store(true, std::memory_order_release);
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

TokenSnapshot Card::snapshot(zev::FileText storage) const {
    TokenSnapshot snapshot;
    require(snapshot.load(tokenPath_, std::move(storage)), CKR_DEVICE_ERROR);
    return snapshot;
}

// Keeps a full disk apart from other failures, so the client gets CKR_DEVICE_MEMORY for it and
// CKR_DEVICE_ERROR for the rest.
void Card::checkStore(int32_t status) const {
    if (status == ZEV_E_DISK_FULL) {
        fail(CKR_DEVICE_MEMORY);
    }
    require(status == VSC_OK, CKR_DEVICE_ERROR);
}

bool Card::outOfRoom() const {
    FileStamp file = stampOf(tokenPath_);
    // A file of 10,000 bytes needs 75,536. With 4,096-byte units, 18 free ones (73,728) are too
    // few and 19 (77,824) are enough. If the folder cannot be queried, only the process's file
    // size limit below decides.
    unsigned long long needed = static_cast<unsigned long long>(file.size) + kSaveMargin;
    struct statvfs folder {};
    if (::statvfs(folderOf(tokenPath_).c_str(), &folder) == 0 &&
        static_cast<unsigned long long>(folder.f_bavail) * folder.f_frsize < needed) {
        return true;
    }
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed;
}

bool Card::verify(int32_t kind, const char* code) {
    ensureConnected();
    int32_t status = driver_.verifyPin(handle_, kind, code);
    // A rejected code is an answer, not a failure; any other status but VSC_OK throws.
    if (status == VSC_SW_PIN_REJECTED) {
        return false;
    }
    require(status == VSC_OK, CKR_DEVICE_ERROR);
    return true;
}

void Card::change(int32_t kind, const char* code, bool initialising) {
    ensureConnected();
    // initPin takes no kind, so when initialising, kind serves only the check below and must name
    // the code that initPin sets.
    checkStore(initialising ? driver_.initPin(handle_, code) : driver_.changePin(handle_, kind, code));
    // A failed save leaves the new code in the driver's memory only: a new
    // connection reads what the file holds, and only that counts.
    disconnect();
    ensureConnected();
    if (!verify(kind, code)) {
        // The save's own failure was not reported, so the result is chosen from the room left now.
        fail(outOfRoom() ? CKR_DEVICE_MEMORY : CKR_DEVICE_ERROR);
    }
}

void Card::write(const std::string& id, const Bytes& value) {
    ensureConnected();
    checkStore(driver_.updateObject(handle_, id, value));
}

void Card::remove(const std::string& id) {
    ensureConnected();
    checkStore(driver_.deleteObject(handle_, id));
}

bool Card::applyPrivateKey(const std::string& keyId, const Bytes& input, std::size_t width,
                           CryptoPP::SecByteBlock& output) {
    ensureConnected();
    CryptoPP::SecByteBlock result;
    // A result longer than width must stop here, or the subtraction below would wrap around.
    if (driver_.applyPrivateKey(handle_, keyId, false, input, result) != VSC_OK || result.size() > width) {
        return false;
    }
    // The driver gives the fewest bytes; the block is as long as the modulus.
    output.CleanNew(width);
    // Right-aligns the number: a 254-byte result in a width of 256 is copied to offset 2, behind
    // two zero bytes from CleanNew.
    std::memcpy(output.data() + (width - result.size()), result.data(), result.size());
    return true;
}

std::string Card::generateKeyPair(int32_t bits) {
    ensureConnected();
    NewObject made = driver_.generateKeyPair(handle_, bits);
    // A failed call that still names an id may have stored part of the pair, so both objects are
    // deleted before the error is thrown.
    if (made.status != VSC_OK && !made.id.empty()) {
        discardKeyPair(made.id);
    }
    require(made.status == VSC_OK && !made.id.empty(), CKR_DEVICE_ERROR);
    return made.id;
}

std::string Card::putKeyPair(const Bytes& modulus, const CryptoPP::SecByteBlock& privateExponent,
                             const Bytes& publicExponent) {
    ensureConnected();
    NewObject made = driver_.putKeyPair(handle_, modulus, privateExponent, publicExponent);
    if (made.status != VSC_OK && !made.id.empty()) {
        discardKeyPair(made.id);
    }
    require(made.status == VSC_OK && !made.id.empty(), CKR_DEVICE_ERROR);
    return made.id;
}

// For id "7" this deletes "p7", then "7"; the second is tried even when the first fails.
void Card::discardKeyPair(const std::string& keyId) {
    // The private exponent first: a public key left alone is harmless.
    discard("p" + keyId);
    discard(keyId);
}

void Card::discard(const std::string& id) {
    // The status is dropped so that the caller can still report the failure that led to this
    // clean-up.
    driver_.deleteObject(handle_, id);
}

void Card::putBack(const std::string& id, const Bytes& value) {
    driver_.updateObject(handle_, id, value);
}

}  // namespace p11
