// Making a new RSA key pair on the card.
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "rsa/key_limits.h"
#include "rsa/key_objects.h"
#include "rsa/key_operations.h"
#include "rsa/key_pair_store.h"

namespace rsa {
namespace {

constexpr const char* kSource = "GenerateKeyPair";
constexpr unsigned kRandomSeedSize = 32;

}  // namespace

// Both objects are encoded before the first store, so a failed generation or encoding leaves the
// token as it was.
void generateKeyPair(store::Token& token, const store::Tracer& tracer, uintptr_t handle, int32_t bits,
                     char* idBuffer) {
    // Comes before the cast to unsigned below, which would turn a negative size into a huge one.
    if (bits < kSmallestModulusBits || bits > kLargestModulusBits) {
        throw Refused("modulus size out of range");
    }
    // Seeds from the system's non-blocking source.
    CryptoPP::AutoSeededRandomPool pool(false, kRandomSeedSize);
    CryptoPP::InvertibleRSAFunction privateKey;
    privateKey.GenerateRandomWithKeySize(pool, static_cast<unsigned>(bits));

    // Copies just the n and e part of the private key, so the encoder below has no d or primes to
    // write.
    CryptoPP::RSAFunction publicKey(privateKey);
    ZEVByteArray publicKeyObject = encodePublicKeyObject(publicKey);
    ZEVByteArray exponentObject = encodePrivateExponentObject(privateKey.GetPrivateExponent());
    FERRANDEL_TRACE(tracer, kSource, "Pri Key OK");
    FERRANDEL_TRACE(tracer, kSource, "Pub Key OK");

    storeKeyPair(token, tracer, handle, publicKeyObject, exponentObject, idBuffer);
    FERRANDEL_TRACE(tracer, kSource, "Int_AddObject OK");
}

}  // namespace rsa
