// `cert selfsign`, `cert request`, `cert import` and `cert export`: X.509
// certificates of the card's keys, signed by the card and kept where the
// PKCS#11 module shows them beside the key.
#include <cstdio>

#include "tools/card_signature.h"
#include "tools/certificate_building.h"
#include "tools/certificate_store.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/key_on_card.h"
#include "tools/public_key.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

// A hundred years of 365 days (100 x 365 = 36500). The parser refuses --days 0 or --days 36501
// before selfSign runs.
constexpr int kMaxDays = 36500;

// One struct serves all four subcommands and each reads a part of it: `id` is used by all,
// `subject` by selfsign and request, `days` by selfsign, `file` by request, import and export,
// `der` by request and export.
struct CertOptions {
    std::string id;
    std::string subject;
    int days = 365;
    // "-" stands for standard input or output. Import and request require the option, so the
    // default takes effect for export.
    std::string file = "-";
    bool der = false;
};

// The returned function holds references to the session and the key, so both must outlive it. The
// callers pass it straight into a building call while both are still locals in scope.
CardSigner signerFor(const CardSession& session, const KeyOnCard& key) {
    return [&session, &key](const std::string& toBeSigned) {
        CryptoPP::SecByteBlock message(reinterpret_cast<const CryptoPP::byte*>(toBeSigned.data()), toBeSigned.size());
        return signOnCard(session, key, "sha256", message);
    };
}

// The session must be logged in by now. The store is built here, so the token file is read just
// before the change, and a file that does not read stops the command with nothing written.
void storeCertificate(ToolContext& context, CardSession& session, const KeyOnCard& key,
                      const CertificateFacts& certificate) {
    std::string id = CertificateStore(session, context.tokenPath()).store(key.id, certificate);
    std::printf("certificate of key %s stored as object %s\n", key.id.c_str(), id.c_str());
}

void selfSign(ToolContext& context, const CertOptions& options) {
    // Checked before the card is opened, so a mistyped subject is reported before any login.
    checkSubject(options.subject);
    CardSession session(context);
    // An id that names no key should fail before the login too, so the lookup comes first; signing
    // and storing come after it.
    KeyOnCard key = findKey(session, options.id);
    session.logIn();
    std::string der = selfSignedCertificate(key.publicKey, options.subject, options.days, signerFor(session, key));
    // The new DER is parsed again to get the issuer, subject and serial encodings that the stored
    // record needs beside the certificate, by the same route as an imported one.
    storeCertificate(context, session, key, readCertificate(der, "the new certificate"));
}

void request(ToolContext& context, const CertOptions& options) {
    checkSubject(options.subject);
    CardSession session(context);
    KeyOnCard key = findKey(session, options.id);
    session.logIn();
    std::string der = certificateRequest(key.publicKey, options.subject, signerFor(session, key));
    writeFileText(options.file, options.der ? der : requestPem(der));
}

void importCertificate(ToolContext& context, const CertOptions& options) {
    // The file is read and parsed before the session opens, so an unreadable or foreign file never
    // reaches the card.
    CryptoPP::SecByteBlock bytes = readFileBytes(options.file);
    CertificateFacts certificate =
        readCertificate(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options.file);
    CardSession session(context);
    KeyOnCard key = findKey(session, options.id);
    // Both sides are DER of a SubjectPublicKeyInfo, so equal strings mean the same key. The test
    // stands before the login and the store, which means a mismatch leaves the key's present
    // certificate in place.
    if (certificate.publicKeyDer != publicKeyDer(key.publicKey)) {
        throw ToolError(options.file + ": the certificate is for another key, not for key " + key.id);
    }
    session.logIn();
    storeCertificate(context, session, key, certificate);
}

// No login here: the certificate comes from the token file that the store reads.
void exportCertificate(ToolContext& context, const CertOptions& options) {
    CardSession session(context);
    KeyOnCard key = findKey(session, options.id);
    CertificateStore store(session, context.tokenPath());
    std::optional<std::string> id = store.certificateOf(key.id);
    if (!id) {
        throw ToolError("key " + key.id + " has no certificate on the card");
    }
    std::string der = store.certificateDer(*id);
    writeFileText(options.file, options.der ? der : certificatePem(der));
}

// The parser writes into `*options` while it parses, after this function has returned, so the
// struct is shared with the subcommand's callback, whose copy of the pointer keeps it alive.
CLI::App* addCertCommand(CLI::App& cert, const char* name, const char* description,
                         const std::shared_ptr<CertOptions>& options) {
    CLI::App* command = cert.add_subcommand(name, description);
    command->add_option("ID", options->id, "the key id")->required();
    return command;
}

}  // namespace

void addCertCommands(CLI::App& app, ToolContext& context) {
    CLI::App* cert = app.add_subcommand("cert", "X.509 certificates of the card's keys");
    // Exactly one of the four subcommands must follow `cert`.
    cert->require_subcommand(1);

    // Each subcommand gets its own options, so a default or a value given for one cannot show up
    // in another.
    auto selfSigning = std::make_shared<CertOptions>();
    CLI::App* selfSigner =
        addCertCommand(*cert, "selfsign", "Make a self-signed certificate of the key and store it", selfSigning);
    selfSigner->add_option("--subject", selfSigning->subject, "the subject, as \"CN=name, O=organisation\"")
        ->required();
    selfSigner->add_option("--days", selfSigning->days, "days it is valid")
        ->capture_default_str()
        ->check(CLI::Range(1, kMaxDays));
    // `context` is captured by reference and must live until parsing is over, since the callback
    // runs then.
    selfSigner->callback([&context, selfSigning] { selfSign(context, *selfSigning); });

    auto requesting = std::make_shared<CertOptions>();
    CLI::App* requester = addCertCommand(*cert, "request", "Make a certification request (PKCS #10) of the key",
                                         requesting);
    requester->add_option("--subject", requesting->subject, "the subject, as \"CN=name, O=organisation\"")
        ->required();
    requester->add_option("-o,--output", requesting->file, "output file ('-': standard output)")->required();
    requester->add_flag("--der", requesting->der, "DER instead of PEM");
    requester->callback([&context, requesting] { request(context, *requesting); });

    auto importing = std::make_shared<CertOptions>();
    CLI::App* importer = addCertCommand(
        *cert, "import", "Store a certificate (PEM or DER) of the key, in place of the one it has", importing);
    importer->add_option("FILE", importing->file, "input file ('-': standard input)")->required();
    importer->callback([&context, importing] { importCertificate(context, *importing); });

    auto exporting = std::make_shared<CertOptions>();
    CLI::App* exporter = addCertCommand(*cert, "export", "Write the key's certificate out", exporting);
    exporter->add_option("-o,--output", exporting->file, "output file (default: standard output)");
    exporter->add_flag("--der", exporting->der, "DER instead of PEM");
    exporter->callback([&context, exporting] { exportCertificate(context, *exporting); });
}

}  // namespace tool
