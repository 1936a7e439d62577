// Importing an RSA key pair that the host hands over.
#include <cryptopp/rsa.h>

#include "ferrandel.h"
#include "rsa/integer_bytes.h"
#include "rsa/key_objects.h"
#include "rsa/key_pair_store.h"

// The values are stored as they come, without a test that they form a key:
// a key that does not shows when it is used.
int32_t PutKeyPair(CardHandle card, const ZEVByteArray& modulus, const ZEVByteArray& privateExponent,
                   const ZEVByteArray& publicExponent, char* idBuffer) {
    CryptoPP::RSAFunction publicKey;
    publicKey.Initialize(rsa::integerOf(modulus), rsa::integerOf(publicExponent));
    ZEVByteArray publicKeyObject = rsa::encodePublicKeyObject(publicKey);
    ZEVByteArray exponentObject = rsa::encodePrivateExponentObject(rsa::integerOf(privateExponent));
    return rsa::storeKeyPair(card, publicKeyObject, exponentObject, idBuffer);
}
