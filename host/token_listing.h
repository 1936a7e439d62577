// A read-only look at a token file, for what the driver cannot answer:
// which objects exist (it has no enumeration, and reads a missing object as
// an empty one) and whether the card holds a PIN and a PUK. The file is
// parsed by the utility library's property map; every change goes through
// the driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zev2.h"

namespace host {

inline constexpr const char* kPinKey = "__pin__";
inline constexpr const char* kPukKey = "__puk__";
// The host library's object mapping, an object of the card like the others.
inline constexpr const char* kMappingId = "0";

// The card's own keys ("__reader__", "__pin__", "__puk__", ...) are no objects.
bool isCardOwnKey(std::string_view key);

class TokenListing {
public:
    // Reads the file whole: ZEV_OK, also for a file that does not exist yet
    // (an empty card); else the property map's status, and the listing is
    // left empty.
    int32_t read(const std::string& tokenPath);

    bool pinSet() const { return map_.contains(kPinKey); }
    bool pukSet() const { return map_.contains(kPukKey); }
    bool holds(const std::string& key) const { return map_.contains(key.c_str()); }
    // The objects' ids in their order, the object mapping among them.
    std::vector<std::string> objectIds() const;
    // An object's bytes; none for a missing object or a card's own key.
    std::optional<ZEVByteArray> value(const std::string& id) const;

private:
    ZEVProperties map_;
};

}  // namespace host
