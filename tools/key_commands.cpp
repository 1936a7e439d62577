// `keygen`, `import` and `export-pubkey`: RSA keys onto and off the card.
#include <cstdio>

#include <cryptopp/integer.h>

#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/key_limits.h"
#include "tools/key_on_card.h"
#include "tools/private_key_file.h"
#include "tools/progress_indicator.h"
#include "tools/public_key.h"

namespace tool {
namespace {

// Big-endian bytes without leading zeros: 65537 becomes 01 00 01.
ZEVByteArray unsignedBytes(const CryptoPP::Integer& value) {
    CryptoPP::SecByteBlock bytes(value.MinEncodedSize());
    value.Encode(bytes.data(), bytes.size());
    return ZEVByteArray(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The operation is looked up before the login, and the outcome goes to reportStoredKey, which
// prints the id or cleans up and throws.
void generateKey(ToolContext& context, int bits) {
    CardSession session(context);
    auto generateKeyPair = session.operation<GenerateKeyPairFunction>(SLOT_GENERATE_KEY_PAIR);
    session.logIn();
    // It must start zeroed: reportStoredKey takes an empty id to mean that no key was made, and
    // any other content as the id of objects to delete.
    char keyId[VSC_ID_BUFFER_SIZE] = {};
    int32_t status;
    {
        // The inner scope ends the indicator before reportStoredKey prints the id or throws.
        ProgressIndicator progress("making a " + std::to_string(bits) + "-bit RSA key");
        const ZEVByteArray unusedExponent;
        status = generateKeyPair(session.card(), bits, unusedExponent, keyId);
    }
    reportStoredKey(session, status, keyId, "GenerateKeyPair");
}

void importKey(ToolContext& context, const std::string& path) {
    // The file is judged before the card is touched.
    CryptoPP::RSA::PrivateKey key = readPrivateKeyFile(path);
    CardSession session(context);
    auto putKeyPair = session.operation<PutKeyPairFunction>(SLOT_PUT_KEY_PAIR);
    session.logIn();
    char keyId[VSC_ID_BUFFER_SIZE] = {};
    // Only the modulus and the two exponents are handed over, in this order; the primes of the key
    // file are not passed on.
    int32_t status = putKeyPair(session.card(), unsignedBytes(key.GetModulus()),
                                unsignedBytes(key.GetPrivateExponent()), unsignedBytes(key.GetPublicExponent()),
                                keyId);
    reportStoredKey(session, status, keyId, "PutKeyPair");
}

// The defaults stand when the options are left out: PEM to standard output.
struct ExportOptions {
    std::string id;
    bool der = false;
    std::string output = "-";
};

// Reads the public key without a login. The key is found and encoded before the output is opened,
// so an unknown id does not overwrite an existing file.
void exportPublicKey(ToolContext& context, const ExportOptions& options) {
    CardSession session(context);
    KeyOnCard key = findKey(session, options.id);
    writeFileText(options.output, options.der ? publicKeyDer(key.publicKey) : publicKeyPem(key.publicKey));
}

}  // namespace

void addKeyCommands(CLI::App& app, ToolContext& context) {
    auto bits = std::make_shared<int>(2048);
    CLI::App* keygen = app.add_subcommand("keygen", "Make an RSA key pair on the card and print its id");
    // The range includes both ends: 1024 and 4096 pass, 1023 is refused by the parser with exit
    // status 2 before the callback runs. Sizes between them are not held to any step.
    keygen->add_option("--bits", *bits, "modulus size in bits")
        ->capture_default_str()
        ->check(CLI::Range(static_cast<int>(kMinimumModulusBits), static_cast<int>(kMaximumModulusBits)));
    keygen->callback([&context, bits] { generateKey(context, *bits); });

    auto path = std::make_shared<std::string>();
    CLI::App* import = app.add_subcommand(
        "import", "Store an RSA private key from a file (PEM or DER, PKCS #1 or PKCS #8) and print its id");
    import->add_option("FILE", *path, "the key file")->required();
    import->callback([&context, path] { importKey(context, *path); });

    // The parser writes into the members of this one struct, and the callback's copy of the
    // pointer keeps it alive after this function has returned.
    auto options = std::make_shared<ExportOptions>();
    CLI::App* exporter = app.add_subcommand("export-pubkey", "Write a key's public key as SubjectPublicKeyInfo");
    exporter->add_option("ID", options->id, "the key id")->required();
    exporter->add_flag("--der", options->der, "DER instead of PEM");
    exporter->add_option("-o,--output", options->output, "output file (default: standard output)");
    exporter->callback([&context, options] { exportPublicKey(context, *options); });
}

}  // namespace tool
