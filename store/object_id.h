// Object ids: the "#" rule and the keys that are not objects.
#pragma once

#include <string_view>

namespace store {

// The key an object id names: the text after its first "#", or the whole id
// when it holds none. The qualifier before "#" is the host's business.
std::string_view objectKey(const char* objectId);

// "__reader__", "__pin__" and "__puk__" hold the token's own data: no object
// operation may read, overwrite or delete them.
bool isReservedKey(std::string_view key);

}  // namespace store
