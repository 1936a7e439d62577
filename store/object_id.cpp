/*
 * Splits object ids into map keys and tells reserved keys apart by exact comparison.
 */
#include "store/object_id.h"

#include "store/token_file.h"

namespace store {

// The result views objectId's own characters: "a#b#c" gives "b#c".
std::string_view objectKey(const char* objectId) {
    std::string_view id(objectId);
    std::size_t hash = id.find('#');
    return hash == std::string_view::npos ? id : id.substr(hash + 1);
}

bool isReservedKey(std::string_view key) {
    return key == kReaderKey || key == kPinKey || key == kPukKey;
}

}  // namespace store
