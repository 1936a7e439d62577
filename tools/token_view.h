// The card's objects as the tool shows them, from the host layer's
// read-only listing of the token file: which kind each is, and a key's size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/token_listing.h"

namespace tool {

// A key pair is a public key whose private exponent ("p" + id) is there; a
// certificate and a module record are what the PKCS#11 module's records say.
// An object the module keeps whole in its record ("@o" + id, value
// included) shows under that key as what its record says it is.
enum class ObjectKind { KeyPair, PublicKey, PrivateExponent, ObjectMapping, ModuleRecord, Certificate, Data };

const char* kindName(ObjectKind kind);

struct CardObject {
    std::string id;
    ObjectKind kind;
    std::size_t size;          // bytes
    unsigned modulusBits = 0;  // for both objects of a key
    std::string label;         // as the module shows it; none for the card's bookkeeping
    bool inRecord = false;     // kept whole in a module record: its bytes are the record's value
};

class TokenView {
public:
    // A token file that does not exist yet is an empty card; a damaged or
    // unreadable one is a ToolError.
    explicit TokenView(const std::string& tokenPath);

    bool holds(const std::string& key) const { return listing_.holds(key); }
    // Every object, in the order of their ids; the card's own keys
    // ("__reader__", "__pin__", "__puk__") are not objects.
    std::vector<CardObject> objects() const;
    std::optional<CardObject> object(const std::string& id) const;

private:
    unsigned publicKeyBits(const std::string& id) const;
    // What the module's record of the object says: its class and label.
    void describe(CardObject& object) const;
    // The object a whole module record holds, when `id` names one.
    std::optional<CardObject> wholeObject(const std::string& id, const ZEVByteArray& bytes) const;

    host::TokenListing listing_;
};

}  // namespace tool
