// Certificates of the card's keys, kept where the PKCS#11 module shows them:
// a whole module record ("@o" + a fresh id, host/object_record.h) of class
// CKO_CERTIFICATE with the key's CKA_ID and label and the certificate's DER
// as its value, stored by one driver change as the module stores its own.
// Certificates of the earlier form (the DER in a card object of its own,
// its record beside it) are read too, and removed card object first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/token_listing.h"
#include "tools/card_session.h"
#include "tools/certificate_building.h"

namespace tool {

class CertificateStore {
public:
    // Reads the token file; a ToolError when it does not read.
    CertificateStore(const CardSession& session, const std::string& tokenPath);

    // The object holding the certificate of the key, if there is one: its
    // whole record, or the card object its record describes.
    std::optional<std::string> certificateOf(const std::string& keyId) const;
    std::vector<std::string> certificatesOf(const std::string& keyId) const;
    // Its DER bytes.
    std::string certificateDer(const std::string& certificateId) const;
    // Stores the certificate for the key, in place of the one it had; the
    // session must be logged in. The new record's id.
    std::string store(const std::string& keyId, const CertificateFacts& certificate);

private:
    // The key's CKA_ID and CKA_LABEL as the module shows them: its records'
    // values, else the key id.
    std::string keyAttribute(const std::string& keyId, std::uint32_t type) const;
    std::string freshId() const;
    void write(const std::string& id, const std::string& bytes);
    void remove(const std::string& id);
    // Takes a certificate off, in either form.
    void removeCertificate(const std::string& id);

    const CardSession& session_;
    host::TokenListing listing_;
};

}  // namespace tool
