// The RSA operations: the private-key operation, key generation and import.
#include "driver/guard.h"
#include "driver/process_state.h"
#include "rsa/key_operations.h"
#include "rsa/key_pair_store.h"

int32_t ApplyPrivateKey(CardHandle, const char* objectId, int32_t strip, const ZEVByteArray& input,
                        ZEVByteArray& output) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    driver::Driver& driver = driver::instance();
    FERRANDEL_TRACE(driver.tracer(), "ApplyPrivateKey", "--> ApplyPrivateKey, %s", objectId);
    return driver::guarded([&] {
        rsa::ApplyResult result = rsa::applyPrivateKey(driver.token(), driver.tracer(), driver.keptRsaState(),
                                                       objectId, strip != 0, input, output);
        return result == rsa::ApplyResult::Applied ? VSC_OK : VSC_E_BAD_PADDING;
    });
}

// The byte array is not read: every generated key has the public exponent 17.
int32_t GenerateKeyPair(CardHandle card, int32_t bits, const ZEVByteArray&, char* idBuffer) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    driver::Driver& driver = driver::instance();
    FERRANDEL_TRACE(driver.tracer(), "GenerateKeyPair", "--> GenerateKeyPair %p, %d", static_cast<void*>(card),
                    bits);
    return driver::guarded([&] {
        rsa::generateKeyPair(driver.token(), driver.tracer(), driver::handleValue(card), bits, idBuffer);
        return VSC_OK;
    });
}

// Only the storing is guarded: a value that cannot be encoded passes its
// exception on to the caller.
int32_t PutKeyPair(CardHandle card, const ZEVByteArray& modulus, const ZEVByteArray& privateExponent,
                   const ZEVByteArray& publicExponent, char* idBuffer) {
    if (!driver::stateAlive()) return VSC_E_FAILED;
    driver::Driver& driver = driver::instance();
    rsa::KeyPairObjects objects = rsa::keyPairObjectsOf(modulus, privateExponent, publicExponent);
    return driver::guarded([&] {
        rsa::storeKeyPair(driver.token(), driver.tracer(), driver::handleValue(card), objects.publicKey,
                          objects.privateExponent, idBuffer);
        return VSC_OK;
    });
}
