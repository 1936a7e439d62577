/*
 * Prefixes "p" to the part of an id that store::objectKey picks out, once the result is known to
 * fit.
 */
#include "rsa/companion_id.h"

#include <cstdio>
#include <string_view>

#include "store/object_id.h"

namespace rsa {

bool makeCompanionId(const char* objectId, char (&companionId)[kCompanionIdSize]) {
    std::string_view key = store::objectKey(objectId);
    // The 2 stands for the "p" and the NUL: 254 characters fill the buffer exactly, 255 are
    // refused.
    if (key.size() + 2 > kCompanionIdSize) {
        return false;
    }
    std::snprintf(companionId, kCompanionIdSize, "p%.*s", static_cast<int>(key.size()), key.data());
    return true;
}

}  // namespace rsa
