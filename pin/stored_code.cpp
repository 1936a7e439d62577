#include "pin/stored_code.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <charconv>
#include <optional>
#include <string>

#include "platform/constant_time.h"

namespace pin {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr char kSeparator = '$';

// About 50 ms per check through the driver on the development machine
// (Crypto++ 8.7: 47 to 61 ms measured as the load of the machine varied): slow
// enough to make guessing from a stolen token file costly, short enough for
// a host that verifies on every login.
constexpr unsigned kIterations = 200000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = CryptoPP::SHA256::DIGESTSIZE;

// A stored value in the hash form whose parameters are not those this
// driver writes is a damaged record, which matches no code: a count above
// the driver's own would let a token file stall every check (10^8 took 21 s
// a check). Lower counts are what earlier versions wrote (170,000).
constexpr unsigned kMaxIterations = kIterations;

struct HashForm {
    unsigned iterations = 0;
    CryptoPP::SecByteBlock salt;
    CryptoPP::SecByteBlock hash;
};

CryptoPP::SecByteBlock derive(std::string_view code, const CryptoPP::SecByteBlock& salt,
                              unsigned iterations) {
    CryptoPP::SecByteBlock hash(kHashBytes);
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
    kdf.DeriveKey(hash, hash.size(), 0, reinterpret_cast<const CryptoPP::byte*>(code.data()),
                  code.size(), salt, salt.size(), iterations);
    return hash;
}

std::string hexOf(const CryptoPP::SecByteBlock& bytes) {
    std::string hex;
    CryptoPP::StringSource(bytes, bytes.size(), true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex)));
    return hex;
}

// Hex digits only, an even count: the decoder itself would skip anything
// else and read a damaged value as a shorter one.
std::optional<CryptoPP::SecByteBlock> bytesOfHex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0) {
        return std::nullopt;
    }
    for (char c : hex) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) {
            return std::nullopt;
        }
    }
    CryptoPP::HexDecoder decoder;
    decoder.Put(reinterpret_cast<const CryptoPP::byte*>(hex.data()), hex.size());
    decoder.MessageEnd();
    CryptoPP::SecByteBlock bytes(static_cast<std::size_t>(decoder.MaxRetrievable()));
    decoder.Get(bytes, bytes.size());
    return bytes;
}

// Takes the text up to the next separator off the front of `rest`.
std::string_view takeField(std::string_view& rest) {
    std::size_t end = rest.find(kSeparator);
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
}

bool isHashForm(std::string_view stored) {
    return stored.substr(0, kScheme.size()) == kScheme && stored.substr(kScheme.size(), 1) == std::string_view(&kSeparator, 1);
}

// Null for a damaged record.
std::optional<HashForm> parseHashForm(std::string_view stored) {
    std::string_view rest = stored;
    takeField(rest);
    std::string_view count = takeField(rest);
    std::string_view saltHex = takeField(rest);
    std::string_view hashHex = rest;
    if (hashHex.find(kSeparator) != std::string_view::npos) {
        return std::nullopt;
    }

    HashForm form;
    auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), form.iterations);
    if (error != std::errc() || end != count.data() + count.size() || form.iterations == 0 ||
        form.iterations > kMaxIterations) {
        return std::nullopt;
    }
    auto salt = bytesOfHex(saltHex);
    auto hash = bytesOfHex(hashHex);
    if (!salt || salt->size() != kSaltBytes || !hash || hash->size() != kHashBytes) {
        return std::nullopt;
    }
    form.salt = std::move(*salt);
    form.hash = std::move(*hash);
    return form;
}

std::string_view viewOf(const CryptoPP::SecByteBlock& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

zev::SecureString storedFormOf(std::string_view code) {
    CryptoPP::SecByteBlock salt(kSaltBytes);
    CryptoPP::AutoSeededRandomPool random;
    random.GenerateBlock(salt, salt.size());
    CryptoPP::SecByteBlock hash = derive(code, salt, kIterations);

    zev::SecureString stored(kScheme);
    stored += kSeparator;
    stored += std::to_string(kIterations).c_str();
    stored += kSeparator;
    stored += hexOf(salt).c_str();
    stored += kSeparator;
    stored += hexOf(hash).c_str();
    return stored;
}

bool matchesStored(std::string_view stored, std::string_view offered) {
    if (!isHashForm(stored)) {
        return platform::ct::secretsEqual(stored, offered);
    }
    std::optional<HashForm> form = parseHashForm(stored);
    if (!form) {
        return false;
    }
    CryptoPP::SecByteBlock offeredHash = derive(offered, form->salt, form->iterations);
    return platform::ct::secretsEqual(viewOf(form->hash), viewOf(offeredHash));
}

}  // namespace pin
