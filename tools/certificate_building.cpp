/*
 * Builds certificates and requests with OpenSSL around a signature made elsewhere, and takes
 * finished certificates apart. The building path is the same for both kinds: convert the key, fill
 * the object, encode the part to be signed, hand it to the signer, put the signature into the
 * object, verify it, encode the whole. The order matters, because a change to the signed part
 * after the signer has run would make the verification fail. OpenSSL objects are held by owning
 * pointers, so a ToolError thrown midway still frees them.
 */
#include "tools/certificate_building.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tools/public_key.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

// The free function is a template argument, so the deleter has no state. It must return void,
// which is why Bio uses BIO_free_all and not BIO_free, which returns an int.
template <typename Type, void (*Free)(Type*)>
struct Freer {
    void operator()(Type* value) const { Free(value); }
};
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Request = std::unique_ptr<X509_REQ, Freer<X509_REQ, X509_REQ_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Name = std::unique_ptr<X509_NAME, Freer<X509_NAME, X509_NAME_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

constexpr int kSerialBits = 128;

// Empties OpenSSL's error queue before throwing, so that leftover entries are not taken for the
// cause of a later failure in the same thread.
[[noreturn]] void fail(const std::string& what) {
    ERR_clear_error();
    throw ToolError(what);
}

// Moves the key from Crypto++ to OpenSSL by way of its DER. d2i_PUBKEY advances the pointer it is
// given, hence the separate `at`.
Key openSslKey(const CryptoPP::RSA::PublicKey& key) {
    std::string der = publicKeyDer(key);
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    Key result(d2i_PUBKEY(nullptr, &at, static_cast<long>(der.size())));
    if (!result) {
        fail("OpenSSL does not read the card's public key");
    }
    return result;
}

// "CN=a, O=b" or "/CN=a/O=b": each part a field OpenSSL knows, with a value.
Name subjectName(const std::string& subject) {
    Name name(X509_NAME_new());
    const char separator = subject.starts_with("/") ? '/' : ',';
    std::size_t start = subject.starts_with("/") ? 1 : 0;
    // `<=` lets an empty last part be seen: "CN=a," has size 5 and start becomes 5, so the part is
    // "" and the subject is refused. An empty subject fails the same way.
    while (start <= subject.size()) {
        std::size_t end = subject.find(separator, start);
        std::string part = subject.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Drops the spaces after a comma, so " O=b" becomes "O=b". A part of nothing but spaces
        // becomes empty and is refused below.
        part.erase(0, part.find_first_not_of(' '));
        // The first '=' splits the part, so a value may contain more of them. An empty field name
        // or an empty value is refused.
        std::size_t equals = part.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == part.size() ||
            X509_NAME_add_entry_by_txt(name.get(), part.substr(0, equals).c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(part.c_str() + equals + 1), -1, -1,
                                       0) != 1) {
            fail("not a subject: '" + subject + "' (write it as \"CN=name, O=organisation\")");
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return name;
}

template <typename Object>
std::string derOf(const Object* object, int (*encode)(const Object*, unsigned char**)) {
    // The first call, without a buffer, measures; the second fills the string. The encoder moves
    // `at` past what it wrote, so the result is taken from `der`.
    int length = encode(object, nullptr);
    if (length <= 0) {
        fail("OpenSSL could not encode the certificate");
    }
    std::string der(static_cast<std::size_t>(length), '\0');
    auto* at = reinterpret_cast<unsigned char*>(der.data());
    encode(object, &at);
    return der;
}

void setSha256WithRsa(const X509_ALGOR* constAlgorithm) {
    // RSA signature algorithms carry an explicit NULL parameter, so V_ASN1_NULL is set and not
    // left out. The cast is needed because OpenSSL's getters return pointers to const into the
    // object itself.
    X509_ALGOR_set0(const_cast<X509_ALGOR*>(constAlgorithm), OBJ_nid2obj(NID_sha256WithRSAEncryption), V_ASN1_NULL,
                    nullptr);
}

// OpenSSL signs only with a key it holds; the card's signature goes in as
// X509_sign would put it: the algorithm and the bits, none left over.
void putSignature(const ASN1_BIT_STRING* constSignature, const X509_ALGOR* constAlgorithm,
                  const std::string& signature) {
    auto* bits = const_cast<ASN1_BIT_STRING*>(constSignature);
    ASN1_BIT_STRING_set(bits, reinterpret_cast<unsigned char*>(const_cast<char*>(signature.data())),
                        static_cast<int>(signature.size()));
    // The low three flag bits count the unused bits of the last byte. Without the flag the encoder
    // works that count out by trimming trailing zeros: a signature ending in 0x00 would lose that
    // byte, and one ending in 0x80 would be marked with 7 unused bits. Setting the flag with a
    // count of 0 keeps the full length.
    bits->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
    bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    setSha256WithRsa(constAlgorithm);
}

// The certificate is given as both issuer and subject. The "hash" value of the subject key
// identifier is computed from its public key, so the key must be set before this is called.
void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy, so the extension is freed on both paths; freeing null does
    // nothing.
    if (extension == nullptr || X509_add_ext(certificate, extension, -1) != 1) {
        X509_EXTENSION_free(extension);
        fail("OpenSSL could not add a certificate extension");
    }
    X509_EXTENSION_free(extension);
}

// A positive number below 2^128. Its DER takes at most 17 bytes, 16 and a leading zero when the
// top bit is set, within the 20 that X.509 allows.
void randomSerial(X509* certificate) {
    std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>> serial(BN_new());
    if (!serial || BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) == nullptr) {
        fail("OpenSSL could not draw a serial number");
    }
}

// The part the signature covers, encoded afresh from what was set.
template <typename Object>
std::string signedPart(Object* object, int (*encode)(Object*, unsigned char**)) {
    // A null pointer here makes the encoder allocate the buffer itself, unlike in derOf, so it has
    // to be given back with OPENSSL_free once copied.
    unsigned char* der = nullptr;
    int length = encode(object, &der);
    if (length <= 0) {
        fail("OpenSSL could not encode what the card is to sign");
    }
    std::string part(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return part;
}

// Gives the encoder the const parameter that derOf's function type asks for, as encodeRequest does
// for requests.
int encodeCertificate(const X509* certificate, unsigned char** out) {
    return i2d_X509(const_cast<X509*>(certificate), out);
}

int encodeRequest(const X509_REQ* request, unsigned char** out) {
    return i2d_X509_REQ(const_cast<X509_REQ*>(request), out);
}

std::string pemOf(const std::string& der, const char* label) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio(bio.get(), label, "", reinterpret_cast<const unsigned char*>(der.data()),
                  static_cast<long>(der.size()));
    char* text = nullptr;
    // The text belongs to the BIO and goes with it at the end of the function, so it is copied out
    // by its length.
    long length = BIO_get_mem_data(bio.get(), &text);
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace

// Builds the name and drops it at once; what counts is the ToolError that subjectName throws.
void checkSubject(const std::string& subject) {
    subjectName(subject);
}

std::string selfSignedCertificate(const CryptoPP::RSA::PublicKey& key, const std::string& subject, int days,
                                  const CardSigner& sign) {
    Key publicKey = openSslKey(key);
    Name name = subjectName(subject);
    Certificate certificate(X509_new());
    X509_set_version(certificate.get(), X509_VERSION_3);
    randomSerial(certificate.get());
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    // A null time means now, so the end is `days` whole days after the moment of the call.
    X509_time_adj_ex(X509_getm_notAfter(certificate.get()), days, 0, nullptr);
    X509_set_subject_name(certificate.get(), name.get());
    X509_set_issuer_name(certificate.get(), name.get());
    X509_set_pubkey(certificate.get(), publicKey.get());
    // As `openssl req -x509` makes them, so that the certificate is its own
    // trust anchor for a peer that is given it.
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), NID_subject_key_identifier, "hash");

    // The algorithm also stands inside the signed part and must equal the one beside the
    // signature, so it is set before the encoding. putSignature sets the outer one.
    setSha256WithRsa(X509_get0_tbs_sigalg(certificate.get()));
    std::string toBeSigned = signedPart(certificate.get(), i2d_re_X509_tbs);
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    // Both pointers lead into the certificate, so what putSignature writes through them changes it
    // directly.
    X509_get0_signature(&signature, &algorithm, certificate.get());
    putSignature(signature, algorithm, sign(toBeSigned));
    if (X509_verify(certificate.get(), publicKey.get()) != 1) {
        fail("the card's signature of the certificate does not verify with its public key");
    }
    return derOf<X509>(certificate.get(), encodeCertificate);
}

std::string certificateRequest(const CryptoPP::RSA::PublicKey& key, const std::string& subject,
                               const CardSigner& sign) {
    Key publicKey = openSslKey(key);
    Name name = subjectName(subject);
    Request request(X509_REQ_new());
    // Version 0 is how PKCS #10 writes version 1.
    X509_REQ_set_version(request.get(), 0);
    X509_REQ_set_subject_name(request.get(), name.get());
    X509_REQ_set_pubkey(request.get(), publicKey.get());
    // The signed part of a request names no signature algorithm, so none is set before this
    // encoding.
    std::string toBeSigned = signedPart(request.get(), i2d_re_X509_REQ_tbs);
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_REQ_get0_signature(request.get(), &signature, &algorithm);
    putSignature(signature, algorithm, sign(toBeSigned));
    if (X509_REQ_verify(request.get(), publicKey.get()) != 1) {
        fail("the card's signature of the request does not verify with its public key");
    }
    return derOf<X509_REQ>(request.get(), encodeRequest);
}

CertificateFacts readCertificate(const std::string& bytes, const std::string& source) {
    Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    // PEM is tried first, and then the same bytes as DER.
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
        certificate.reset(d2i_X509(nullptr, &at, static_cast<long>(bytes.size())));
    }
    if (!certificate) {
        fail(source + ": not an X.509 certificate (PEM or DER)");
    }
    CertificateFacts facts;
    // Encoded anew and not copied from the input, so PEM input yields DER too, and bytes after the
    // certificate are dropped.
    facts.der = derOf<X509>(certificate.get(), encodeCertificate);
    // Borrowed from the certificate, so it is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    if (key == nullptr) {
        fail(source + ": the certificate's public key does not read");
    }
    facts.publicKeyDer = derOf<EVP_PKEY>(key, i2d_PUBKEY);
    facts.subjectDer = derOf<X509_NAME>(X509_get_subject_name(certificate.get()), i2d_X509_NAME);
    facts.issuerDer = derOf<X509_NAME>(X509_get_issuer_name(certificate.get()), i2d_X509_NAME);
    facts.serialDer = derOf<ASN1_INTEGER>(X509_get0_serialNumber(certificate.get()), i2d_ASN1_INTEGER);
    return facts;
}

std::string certificatePem(const std::string& der) {
    return pemOf(der, "CERTIFICATE");
}

std::string requestPem(const std::string& der) {
    return pemOf(der, "CERTIFICATE REQUEST");
}

}  // namespace tool
