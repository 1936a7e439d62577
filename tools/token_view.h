// A read-only look at the token file, for what the driver cannot answer:
// which objects exist (the driver has no enumeration, and reads a missing
// object as an empty one) and whether the card holds a PIN and a PUK.
// The file is only read; every change goes through the driver.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "zev2.h"

namespace tool {

enum class ObjectKind { PublicKey, PrivateExponent, ObjectMapping, Data };

const char* kindName(ObjectKind kind);

struct CardObject {
    std::string id;
    ObjectKind kind;
    std::size_t size;          // bytes
    unsigned modulusBits = 0;  // for both objects of a key
};

class TokenView {
public:
    static constexpr const char* kPinKey = "__pin__";
    static constexpr const char* kPukKey = "__puk__";
    static constexpr const char* kMappingId = "0";

    // A token file that does not exist yet is an empty card; a damaged or
    // unreadable one is a ToolError.
    explicit TokenView(const std::string& tokenPath);

    bool holds(const std::string& key) const { return map_.contains(key.c_str()); }
    // Every object, in the order of their ids; the card's own keys
    // ("__reader__", "__pin__", "__puk__") are not objects.
    std::vector<CardObject> objects() const;
    std::optional<CardObject> object(const std::string& id) const;

private:
    std::optional<ZEVByteArray> value(const std::string& id) const;
    unsigned publicKeyBits(const std::string& id) const;

    ZEVProperties map_;
};

}  // namespace tool
