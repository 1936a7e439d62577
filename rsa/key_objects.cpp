/*
 * Both encoders share one path: the value writes itself as DER into an in-memory filter, and the
 * bytes are copied out into a card array. Decoding goes the other way: feedObject fills a filter
 * with a stored object, and a BER decoder reads from it.
 */
#include "rsa/key_objects.h"

#include <cryptopp/secblock.h>

namespace rsa {
namespace {

template <typename Encodable>
ZEVByteArray encodingOf(const Encodable& value) {
    // With nothing attached, the filter queues its output itself, to be counted and read back
    // below.
    CryptoPP::TransparentFilter sink;
    sink.Initialize();
    value.DEREncode(sink);
    // The bytes may be a private exponent: they only pass through wiped memory.
    CryptoPP::SecByteBlock encoding(static_cast<std::size_t>(sink.MaxRetrievable()));
    sink.Get(encoding, encoding.size());
    return ZEVByteArray(encoding.data(), static_cast<uint32_t>(encoding.size()));
}

}  // namespace

ZEVByteArray encodePublicKeyObject(const CryptoPP::RSAFunction& publicKey) {
    return encodingOf(publicKey);
}

ZEVByteArray encodePrivateExponentObject(const CryptoPP::Integer& privateExponent) {
    return encodingOf(privateExponent);
}

void feedObject(CryptoPP::TransparentFilter& source, const ZEVByteArray& object) {
    source.Initialize();
    source.PutMessageEnd(object.getContent(), object.getLength());
}

void decodePublicKeyObject(const ZEVByteArray& object, CryptoPP::RSAFunction& publicKey) {
    CryptoPP::TransparentFilter source;
    feedObject(source, object);
    publicKey.BERDecode(source);
}

}  // namespace rsa
