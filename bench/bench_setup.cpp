/*
 * Builds the state shared by the benchmarks of a run: a scratch token for the driver, an optional
 * SoftHSM2 token, the RSA keys and the pre-filled store files. The same key material and the same
 * data object go to each party, so their figures compare like with like. A missing SoftHSM2 or
 * PutKeyPair is recorded as text and setup goes on, while a failed data object or token file
 * throws and ends the run.
 */
#include "bench/bench_setup.h"

#include <openssl/rand.h>

#include <cstdio>
#include <random>
#include <stdexcept>

namespace bench {
namespace {

// Each byte becomes two hex digits, high half first, so 8 bytes give 16 characters: 0xA7 adds 'a',
// then '7'.
std::string randomCode() {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("OpenSSL: no random bytes for the run's PIN");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string code;
    for (unsigned char byte : bytes) {
        code += kDigits[byte >> 4];
        code += kDigits[byte & 15];
    }
    return code;
}

// The same seed gives the same bytes on every run, since the standard fixes the output of mt19937.
// The cast keeps the low 8 bits of each 32-bit draw.
Bytes patternBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(generator());
    }
    return bytes;
}

ZEVByteArray byteArrayOf(const Bytes& bytes) {
    return ZEVByteArray(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// An id of the driver's own form, "<seconds>-<handle>", so the keys and the
// file have the sizes a real token has.
std::string objectIdOf(int index) {
    // Index 0 gives 1766400000 and index 9999 gives 1766409999, so ids are distinct and equally
    // long.
    return std::to_string(1766400000 + index) + "-1450763296";
}

// Writes the token through the utility library, the code the driver saves
// with, since ten thousand UpdateObject calls would each save the whole
// growing file.
void writeToken(StoreCase& store) {
    ZEVProperties map;
    map.putProperty("__reader__", store.tokenPath.c_str());
    for (int index = 0; index < store.objects; ++index) {
        ZEVByteArray value = byteArrayOf(patternBytes(kObjectSize, static_cast<unsigned>(index)));
        map.putProperty(objectIdOf(index).c_str(), value.toHexString());
    }
    if (map.save(store.tokenPath.c_str(), "") != ZEV_OK) {
        throw std::runtime_error("cannot write the token " + store.tokenPath);
    }
    store.fileBytes = readWhole(store.tokenPath);
    // The middle object: with 10 objects it is index 5, id "1766400005-1450763296".
    store.updatedId = objectIdOf(store.objects / 2);
}

// Reports failure through driverError and leaves driverId empty instead of throwing, so the peers'
// copies of the key stay usable.
void importIntoDriver(const DriverTable& driver, CardHandle card, PrivateKeyCase& entry) {
    if (!driver.has(SLOT_PUT_KEY_PAIR)) {
        entry.driverError = "PutKeyPair is not in the driver's table yet";
        return;
    }
    char id[256] = {};
    int32_t status = driver.putKeyPair()(card, byteArrayOf(entry.key.n), byteArrayOf(entry.key.d),
                                         byteArrayOf(entry.key.e), id);
    if (status != VSC_OK) {
        entry.driverError = "PutKeyPair failed: " + std::to_string(status);
        return;
    }
    entry.driverId = id;
}

}  // namespace

// Members are initialised in the order the struct declares them: work comes before driver, which
// needs its path, and pin before the body that uses it.
BenchSetup::BenchSetup(const std::vector<int>& keySizes, const std::vector<int>& tokenSizes)
    : driver(work.path()), pin(randomCode()) {
    std::fprintf(stderr, "setting up: SoftHSM2 token\n");
    try {
        softhsm = std::make_unique<SoftHsmToken>(FERRANDEL_SOFTHSM_MODULE, work.path(), randomCode(), pin);
    } catch (const std::exception& failure) {
        // softhsm stays null here; later code tests that pointer before each use and shows this
        // text as the reason for a skip.
        softhsmError = failure.what();
    }

    CardHandle card = driver.connectTo(kCardReader);
    if (driver.has(SLOT_CHANGE_PIN)) {
        // pinSet stays false when the slot is empty or the call fails, and the VerifyPIN benchmark
        // then skips itself.
        pinSet = driver.changePin()(card, VSC_KIND_PIN, pin.c_str()) == VSC_OK;
    }
    dataObject = patternBytes(kObjectSize, 7);
    if (driver.updateObject()(card, kDataObjectId, 0, byteArrayOf(dataObject)) != VSC_OK) {
        throw std::runtime_error("UpdateObject of the data object failed");
    }
    if (softhsm) softhsmData = softhsm->importDataObject(dataObject);

    for (int bits : keySizes) {
        std::fprintf(stderr, "setting up: RSA-%d key, imported into the driver and the peers\n", bits);
        // Held by pointer, so the entry keeps its address while the vector grows.
        auto entry = std::make_unique<PrivateKeyCase>();
        entry->key = makeRsaKey(bits, 65537);
        entry->n = integerOf(entry->key.n);
        entry->e = integerOf(entry->key.e);
        entry->d = integerOf(entry->key.d);
        entry->openssl = std::make_unique<OpenSslPrivateKey>(entry->key.pkey.get());
        entry->cryptopp = std::make_unique<CryptoppCachedKey>(entry->key);
        if (softhsm) softhsm->importPrivateKey(entry->key);
        importIntoDriver(driver, card, *entry);
        keys.push_back(std::move(entry));
    }

    for (int objects : tokenSizes) {
        std::fprintf(stderr, "setting up: token of %d objects\n", objects);
        StoreCase store;
        store.objects = objects;
        store.reader = "bench-store-" + std::to_string(objects);
        store.tokenPath = driver.tokenPath(store.reader);
        store.plainPath = driver.tokenFolder() + "/plain-" + std::to_string(objects) + ".bin";
        // Needs objects and tokenPath set first; it fills in fileBytes and updatedId.
        writeToken(store);
        stores.push_back(std::move(store));
    }
}

}  // namespace bench
