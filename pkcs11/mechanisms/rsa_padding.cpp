/*
 * Builds and checks the padded blocks that go into and come out of the raw RSA operation: type 1
 * and type 2 blocks, PSS and OAEP. The PSS functions share mgf1Mask and pssHash, so the encoder
 * and the verifier derive the mask and the inner hash the same way. OAEP is left to Crypto++, with
 * makeOaep choosing the instance and labelParameter handing over the label. Nothing is kept
 * between calls, and the functions that need randomness seed a pool of their own. Callers settle
 * the mechanism's hash and the message length beforehand, since the building functions return a
 * block and no error.
 */
#include "pkcs11/mechanisms/rsa_padding.h"

#include <algorithm>
#include <memory>

#include <cryptopp/argnames.h>
#include <cryptopp/misc.h>
#include <cryptopp/oaep.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include "pkcs11/mechanisms/hashes.h"
#include "platform/constant_time.h"

namespace p11 {
namespace {

namespace ct = platform::ct;

// Fewest pad bytes a type 2 block may have. With the two leading bytes and the separator, the
// shortest acceptable block is 11 bytes.
constexpr std::size_t kMinimumPad = 8;

// XORs the mask into target in place, so the same call masks in pssEncode and unmasks in
// pssVerify. Each round hashes the seed and a big-endian counter, and the last digest is cut to
// fit: 223 bytes under SHA-256 take seven rounds, the seventh giving 31 of its 32 bytes.
void mgf1Mask(CK_MECHANISM_TYPE hashType, const unsigned char* seed, std::size_t seedLength, unsigned char* target,
              std::size_t length) {
    auto hash = makeHash(hashType);
    Bytes block(hash->DigestSize());
    for (uint32_t counter = 0, done = 0; done < length; ++counter) {
        unsigned char counterBytes[4] = {static_cast<unsigned char>(counter >> 24),
                                         static_cast<unsigned char>(counter >> 16),
                                         static_cast<unsigned char>(counter >> 8), static_cast<unsigned char>(counter)};
        hash->Update(seed, seedLength);
        hash->Update(counterBytes, sizeof counterBytes);
        // Final also restarts the hash, which lets one object serve every round.
        hash->Final(block.data());
        for (std::size_t index = 0; index < block.size() && done < length; ++index, ++done) {
            target[done] ^= block[index];
        }
    }
}

// Hashes eight zero bytes, the digest and the salt, in that order. A salt length of zero is fine
// and simply adds nothing.
Bytes pssHash(CK_MECHANISM_TYPE hashType, const Bytes& digest, const unsigned char* salt, std::size_t saltLength) {
    auto hash = makeHash(hashType);
    const unsigned char zeros[8] = {};
    hash->Update(zeros, sizeof zeros);
    hash->Update(digest.data(), digest.size());
    hash->Update(salt, saltLength);
    Bytes out(hash->DigestSize());
    hash->Final(out.data());
    return out;
}

// Gives nullptr for a hash outside these five. oaepPad and oaepUnpad use the result unchecked, so
// the hash must be validated before they are called.
std::unique_ptr<CryptoPP::OAEP_Base> makeOaep(CK_MECHANISM_TYPE hash) {
    switch (hash) {
        case CKM_SHA_1: return std::make_unique<CryptoPP::OAEP<CryptoPP::SHA1>>();
        case CKM_SHA224: return std::make_unique<CryptoPP::OAEP<CryptoPP::SHA224>>();
        case CKM_SHA256: return std::make_unique<CryptoPP::OAEP<CryptoPP::SHA256>>();
        case CKM_SHA384: return std::make_unique<CryptoPP::OAEP<CryptoPP::SHA384>>();
        case CKM_SHA512: return std::make_unique<CryptoPP::OAEP<CryptoPP::SHA512>>();
        default: return nullptr;
    }
}

// The result refers to the label's bytes without copying them, so parameters must outlive the
// Crypto++ call that uses it.
CryptoPP::AlgorithmParameters labelParameter(const OaepParameters& parameters) {
    return CryptoPP::MakeParameters(CryptoPP::Name::EncodingParameters(),
                                    CryptoPP::ConstByteArrayParameter(parameters.label.data(), parameters.label.size()));
}

}  // namespace

Bytes signatureBlock(const Bytes& message, std::size_t width) {
    Bytes block(width, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    // For a 51-byte message and a width of 256 the zero lands at 204, leaving FF at 2 to 203 and
    // the message at 205 to 255.
    block[width - message.size() - 1] = 0x00;
    std::copy(message.begin(), message.end(), block.end() - static_cast<std::ptrdiff_t>(message.size()));
    return block;
}

// The message may be at most width - 11 bytes, or the pad falls below the eight bytes
// unpadEncryptionBlock asks for.
Bytes encryptionBlock(const Bytes& message, std::size_t width) {
    Bytes block(width, 0x00);
    block[1] = 0x02;
    CryptoPP::AutoSeededRandomPool random;
    std::size_t padEnd = width - message.size() - 1;
    for (std::size_t index = 2; index < padEnd; ++index) {
        // A zero in the pad would be read as the separator and cut the pad short, so zero bytes
        // are drawn again.
        do {
            block[index] = random.GenerateByte();
        } while (block[index] == 0);
    }
    std::copy(message.begin(), message.end(), block.begin() + static_cast<std::ptrdiff_t>(padEnd + 1));
    return block;
}

std::optional<CryptoPP::SecByteBlock> unpadEncryptionBlock(const CryptoPP::SecByteBlock& block) {
    std::size_t length = block.size();
    if (length < 3 + kMinimumPad) {
        return std::nullopt;
    }
    // The ct helpers answer with masks, all ones or all zeros, so results combine with & and |
    // where a branch would show which check failed.
    std::size_t good = ct::isZero(block[0]) & ct::equal(block[1], 2);
    std::size_t found = 0, separator = 0;
    for (std::size_t index = 2; index < length; ++index) {
        std::size_t zero = ct::isZero(block[index]);
        // Takes the index only at the first zero. Later zeros belong to the message and are masked
        // off by found, yet the loop still runs to the end of the block.
        separator = ct::select(~found & zero, index, separator);
        found |= zero;
    }
    good &= found;
    // Eight pad bytes occupy 2 to 9, so a separator below 10 is refused. One at 10 in an 11-byte
    // block gives an empty message, which is a valid result.
    good &= ~ct::less(separator, 2 + kMinimumPad);
    // The outcome is the one thing the caller learns; the message's length
    // is given away only with a good block.
    if (good == 0) {
        return std::nullopt;
    }
    return CryptoPP::SecByteBlock(block.data() + separator + 1, length - separator - 1);
}

Bytes pssEncode(const Bytes& digest, const PssParameters& parameters, unsigned modulusBits) {
    // One bit fewer than the modulus, so the encoding read as a number is below it. A 2048-bit
    // modulus gives 2047 bits in 256 bytes.
    std::size_t emBits = modulusBits - 1;
    std::size_t emLength = (emBits + 7) / 8;
    std::size_t hashLength = digest.size();
    Bytes salt(parameters.saltLength);
    CryptoPP::AutoSeededRandomPool random;
    random.GenerateBlock(salt.data(), salt.size());
    Bytes h = pssHash(parameters.hash, digest, salt.data(), salt.size());

    // Needs emLength to be at least hashLength + saltLength + 2, otherwise these unsigned
    // subtractions wrap. With 256, 32 and 32, dbLength is 223, the 01 goes to 190, the salt to 191
    // to 222 and h to 223 to 254.
    std::size_t dbLength = emLength - hashLength - 1;
    Bytes encoded(emLength, 0);
    encoded[dbLength - salt.size() - 1] = 0x01;
    std::copy(salt.begin(), salt.end(), encoded.begin() + static_cast<std::ptrdiff_t>(dbLength - salt.size()));
    mgf1Mask(parameters.mgfHash, h.data(), h.size(), encoded.data(), dbLength);
    // Must follow the masking, which can set the bits above emBits again. For 2047 bits the mask
    // is 7F.
    encoded[0] &= static_cast<unsigned char>(0xFF >> (8 * emLength - emBits));
    std::copy(h.begin(), h.end(), encoded.begin() + static_cast<std::ptrdiff_t>(dbLength));
    encoded[emLength - 1] = 0xBC;
    // Padded to the modulus length: when emBits is a multiple of 8 the
    // encoding is one byte shorter than the modulus.
    Bytes full((modulusBits + 7) / 8 - emLength, 0);
    full.insert(full.end(), encoded.begin(), encoded.end());
    return full;
}

bool pssVerify(const Bytes& digest, const Bytes& block, const PssParameters& parameters, unsigned modulusBits) {
    std::size_t emBits = modulusBits - 1;
    std::size_t emLength = (emBits + 7) / 8;
    std::size_t hashLength = digest.size();
    std::size_t skip = (modulusBits + 7) / 8 - emLength;
    // Checked before any subtraction below, so dbLength and padLength cannot wrap.
    if (block.size() != skip + emLength || emLength < hashLength + parameters.saltLength + 2) {
        return false;
    }
    for (std::size_t index = 0; index < skip; ++index) {
        if (block[index] != 0) {
            return false;
        }
    }
    Bytes encoded(block.begin() + static_cast<std::ptrdiff_t>(skip), block.end());
    if (encoded[emLength - 1] != 0xBC) {
        return false;
    }
    std::size_t dbLength = emLength - hashLength - 1;
    // Selects the bits above emBits: 80 for a 2048-bit modulus.
    unsigned char topMask = static_cast<unsigned char>(0xFF << (8 - (8 * emLength - emBits)));
    if (8 * emLength != emBits && (encoded[0] & topMask) != 0) {
        return false;
    }
    Bytes h(encoded.begin() + static_cast<std::ptrdiff_t>(dbLength), encoded.end() - 1);
    mgf1Mask(parameters.mgfHash, h.data(), h.size(), encoded.data(), dbLength);
    // Unmasking fills the unused top bits with mask bits, so they are cleared before the zero
    // check.
    encoded[0] &= static_cast<unsigned char>(0xFF >> (8 * emLength - emBits));
    // The salt length must match exactly: with dbLength 223 and a 32-byte salt, 190 zeros and then
    // 01 are expected.
    std::size_t padLength = dbLength - parameters.saltLength - 1;
    for (std::size_t index = 0; index < padLength; ++index) {
        if (encoded[index] != 0) {
            return false;
        }
    }
    if (encoded[padLength] != 0x01) {
        return false;
    }
    return pssHash(parameters.hash, digest, encoded.data() + padLength + 1, parameters.saltLength) == h;
}

// 190 for SHA-256 and a width of 256. Zero can mean either no room at all or room for an empty
// message only.
std::size_t oaepCapacity(const OaepParameters& parameters, std::size_t width) {
    std::size_t hashLength = makeHash(parameters.hash)->DigestSize();
    return width < 2 * hashLength + 2 ? 0 : width - 2 * hashLength - 2;
}

Bytes oaepPad(const Bytes& message, const OaepParameters& parameters, std::size_t width) {
    CryptoPP::AutoSeededRandomPool random;
    Bytes block(width);
    // A block of 8 × width − 1 bits: a zero byte, then the width − 1 bytes
    // of the encoding, exactly as the standard lays them out.
    makeOaep(parameters.hash)->Pad(random, message.data(), message.size(), block.data(), 8 * width - 1,
                                   labelParameter(parameters));
    return block;
}

std::optional<CryptoPP::SecByteBlock> oaepUnpad(const CryptoPP::SecByteBlock& block, const OaepParameters& parameters) {
    auto oaep = makeOaep(parameters.hash);
    // Sized for the longest possible message because the real length is known only after Unpad; it
    // is cut down below.
    CryptoPP::SecByteBlock message(oaep->MaxUnpaddedLength(8 * block.size() - 1));
    CryptoPP::DecodingResult result =
        oaep->Unpad(block.data(), 8 * block.size() - 1, message.data(), labelParameter(parameters));
    if (!result.isValidCoding) {
        return std::nullopt;
    }
    message.resize(result.messageLength);
    return message;
}

}  // namespace p11
