// The private-key operation on damaged key objects, through a token in a
// temporary folder, as the host reaches it: the two key objects are stored
// with UpdateObject and ApplyPrivateKey reads them back.
//
// Input: one flag byte (bit 0: strip the block; bit 1: an id near the
// length the companion id can hold, shortened by bits 2-7), then the public
// key object and the private-exponent object, each after a two-byte
// big-endian length, and the rest as the operation's input.
//
// Every result must be 0, VSC_E_BAD_PADDING or VSC_E_FAILED; a failure
// leaves the output as it was; a success is checked with the public key:
// the result raised to e modulo n gives the input back, and a stripped
// message is what the block holds.
#include <cstdlib>
#include <cstring>
#include <string>

#include <cryptopp/filters.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/rsa.h>

#include "ferrandel.h"
#include "fuzz/scratch_folder.h"

namespace {

// Key objects and input together up to this size: moduli of some thousand
// bits. Larger ones only make each input slower.
constexpr std::size_t kLargestInput = 1200;
constexpr unsigned char kOutputPrefix = 0xEE;

CardHandle card = nullptr;

struct Reader {
    const uint8_t* data;
    std::size_t size;
    ZEVByteArray take(std::size_t count) {
        count = std::min(count, size);
        ZEVByteArray bytes(data, static_cast<uint32_t>(count));
        data += count;
        size -= count;
        return bytes;
    }
    std::size_t length() {
        ZEVByteArray two = take(2);
        return two.getLength() < 2 ? 0 : std::size_t{two.getContent()[0]} << 8 | two.getContent()[1];
    }
};

CryptoPP::Integer integerOf(const unsigned char* bytes, std::size_t count) {
    return CryptoPP::Integer(bytes, count, CryptoPP::Integer::UNSIGNED);
}

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("FERRANDEL_DATA_DIR", (fuzzing::scratchFolder() + "/data").c_str(), 1);
    require(Connect("Fuzz Reader", &card) == VSC_OK);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > kLargestInput) {
        return 0;
    }
    const uint8_t flags = data[0];
    Reader reader{data + 1, size - 1};
    ZEVByteArray publicKeyObject = reader.take(reader.length());
    ZEVByteArray exponentObject = reader.take(reader.length());
    ZEVByteArray input = reader.take(reader.size);
    const int32_t strip = flags & 1;
    const std::string id = flags & 2 ? std::string(300 - (flags >> 2), 'k') : "key";

    require(UpdateObject(card, id.c_str(), 0, publicKeyObject) == VSC_OK);
    require(UpdateObject(card, ("p" + id).c_str(), 0, exponentObject) == VSC_OK);

    ZEVByteArray output(&kOutputPrefix, 1);
    const std::string objectId = "slot#" + id;
    int32_t result = ApplyPrivateKey(card, objectId.c_str(), strip, input, output);
    if (result != VSC_OK) {
        require(result == VSC_E_FAILED || (strip && result == VSC_E_BAD_PADDING));
        require(output.getLength() == 1 && output.getContent()[0] == kOutputPrefix);
        if (result == VSC_E_FAILED) return 0;
    }

    // The operation went through: n and e decode, and y^e mod n is the input.
    CryptoPP::RSAFunction publicKey;
    CryptoPP::TransparentFilter source;
    source.Initialize();
    source.PutMessageEnd(publicKeyObject.getContent(), publicKeyObject.getLength());
    publicKey.BERDecode(source);
    const CryptoPP::Integer& n = publicKey.GetModulus();
    const CryptoPP::Integer x = integerOf(input.getContent(), input.getLength());
    require(x < n);

    ZEVByteArray raw;
    if (strip) {
        require(ApplyPrivateKey(card, objectId.c_str(), 0, input, raw) == VSC_OK);
    } else {
        raw.append(output.getContent() + 1, output.getLength() - 1);
    }
    require(raw.getLength() >= 1 && (raw.getLength() == 1 || raw.getContent()[0] != 0));  // fewest bytes
    const CryptoPP::Integer y = integerOf(raw.getContent(), raw.getLength());
    require(y < n && CryptoPP::ModularExponentiation(y, publicKey.GetPublicExponent(), n) == x);
    if (!strip) return 0;

    // The block is 00 || y: 00, a type of at most 02, the first later 00.
    std::string block(1, '\0');
    block.append(reinterpret_cast<const char*>(raw.getContent()), raw.getLength());
    std::size_t separator = block.size() >= 3 && static_cast<unsigned char>(block[1]) <= 2
                                ? block.find('\0', 2)
                                : std::string::npos;
    if (separator == std::string::npos) {
        require(result == VSC_E_BAD_PADDING);
        return 0;
    }
    require(result == VSC_OK);
    require(block.compare(separator + 1, std::string::npos,
                          reinterpret_cast<const char*>(output.getContent() + 1), output.getLength() - 1) == 0);
    return 0;
}
