// Making a new RSA key pair on the card.
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "driver/trace.h"
#include "ferrandel.h"
#include "rsa/key_limits.h"
#include "rsa/key_objects.h"
#include "rsa/key_pair_store.h"

namespace {

constexpr const char* kSource = "GenerateKeyPair";
constexpr unsigned kRandomSeedSize = 32;

}  // namespace

// The byte array is not read: every generated key has the library's default
// public exponent, 17.
int32_t GenerateKeyPair(CardHandle card, int32_t bits, const ZEVByteArray&, char* idBuffer) {
    FERRANDEL_TRACE(kSource, "--> GenerateKeyPair %p, %d", static_cast<void*>(card), bits);
    try {
        if (bits < rsa::kSmallestModulusBits || bits > rsa::kLargestModulusBits) {
            return VSC_E_FAILED;
        }
        CryptoPP::AutoSeededRandomPool pool(false, kRandomSeedSize);
        CryptoPP::InvertibleRSAFunction privateKey;
        privateKey.GenerateRandomWithKeySize(pool, static_cast<unsigned>(bits));

        CryptoPP::RSAFunction publicKey(privateKey);
        ZEVByteArray publicKeyObject = rsa::encodePublicKeyObject(publicKey);
        ZEVByteArray exponentObject = rsa::encodePrivateExponentObject(privateKey.GetPrivateExponent());
        FERRANDEL_TRACE(kSource, "Pri Key OK");
        FERRANDEL_TRACE(kSource, "Pub Key OK");

        int32_t stored = rsa::storeKeyPair(card, publicKeyObject, exponentObject, idBuffer);
        if (stored != VSC_OK) {
            return stored;
        }
        FERRANDEL_TRACE(kSource, "Int_AddObject OK");
        return VSC_OK;
    } catch (...) {
        return VSC_E_FAILED;
    }
}
