// `sign` and `decrypt`: the private-key operation of a key on the card,
// in the PKCS #1 v1.5 forms that openssl checks and makes.
#include <cryptopp/integer.h>

#include "tools/card_signature.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/key_on_card.h"
#include "tools/signature_block.h"
#include "tools/status_text.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

struct PrivateKeyOptions {
    std::string id;
    std::string input;
    std::string output;
    std::string digest = "sha256";
};

void sign(ToolContext& context, const PrivateKeyOptions& options) {
    CryptoPP::SecByteBlock message = readFileBytes(options.input);
    CardSession session(context);
    KeyOnCard key = findKey(session, options.id);
    // Checked before the PIN is asked for: a digest too long for the key.
    signatureBlock(options.digest, message, key.modulusBytes());
    session.logIn();
    std::string signature = signOnCard(session, key, options.digest, message);
    writeFileText(options.output, signature);
}

void decrypt(ToolContext& context, const PrivateKeyOptions& options) {
    CryptoPP::SecByteBlock ciphertext = readFileBytes(options.input);
    CardSession session(context);
    auto applyPrivateKey = session.operation<ApplyPrivateKeyFunction>(SLOT_APPLY_PRIVATE_KEY);
    KeyOnCard key = findKey(session, options.id);
    if (ciphertext.size() != key.modulusBytes() ||
        CryptoPP::Integer(ciphertext.data(), ciphertext.size()) >= key.publicKey.GetModulus()) {
        throw ToolError(options.input + ": not a ciphertext for the " + std::to_string(key.modulusBits()) +
                        "-bit key " + key.id + " (it takes " + std::to_string(key.modulusBytes()) +
                        " bytes below the modulus)");
    }
    session.logIn();

    const ZEVByteArray input(ciphertext.data(), static_cast<uint32_t>(ciphertext.size()));
    ZEVByteArray message;
    constexpr int32_t kStripBlock = 1;
    int32_t status = applyPrivateKey(session.card(), key.id.c_str(), kStripBlock, input, message);
    if (status == VSC_E_BAD_PADDING) {
        throw ToolError("bad padding: " + options.input + " was not encrypted for key " + key.id +
                        " with PKCS #1 v1.5");
    }
    requireSuccess(status, "ApplyPrivateKey");
    writeFileBytes(options.output, message.getContent(), message.getLength(), FileAccess::OwnerOnly);
}

CLI::App* addPrivateKeyCommand(CLI::App& app, const char* name, const char* description,
                               const std::shared_ptr<PrivateKeyOptions>& options) {
    CLI::App* command = app.add_subcommand(name, description);
    command->add_option("ID", options->id, "the key id")->required();
    command->add_option("-i,--input", options->input, "input file ('-': standard input)")->required();
    command->add_option("-o,--output", options->output, "output file ('-': standard output)")->required();
    return command;
}

}  // namespace

void addPrivateKeyCommands(CLI::App& app, ToolContext& context) {
    auto signing = std::make_shared<PrivateKeyOptions>();
    CLI::App* signer = addPrivateKeyCommand(
        app, "sign", "Sign a file: RSA PKCS #1 v1.5, as `openssl dgst -verify` checks it", signing);
    signer->add_option("--hash", signing->digest, "digest of the file")
        ->capture_default_str()
        ->check(CLI::IsMember(signatureDigests()));
    signer->callback([&context, signing] { sign(context, *signing); });

    auto decryption = std::make_shared<PrivateKeyOptions>();
    addPrivateKeyCommand(app, "decrypt", "Decrypt a file that `openssl pkeyutl -encrypt` made (PKCS #1 v1.5)",
                         decryption)
        ->callback([&context, decryption] { decrypt(context, *decryption); });
}

}  // namespace tool
