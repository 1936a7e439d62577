// Importing an RSA key pair that the host hands over.
#include <cryptopp/rsa.h>

#include "rsa/integer_bytes.h"
#include "rsa/key_objects.h"
#include "rsa/key_operations.h"

namespace rsa {

KeyPairObjects keyPairObjectsOf(const ZEVByteArray& modulus, const ZEVByteArray& privateExponent,
                                const ZEVByteArray& publicExponent) {
    CryptoPP::RSAFunction publicKey;
    publicKey.Initialize(integerOf(modulus), integerOf(publicExponent));
    return {encodePublicKeyObject(publicKey), encodePrivateExponentObject(integerOf(privateExponent))};
}

}  // namespace rsa
