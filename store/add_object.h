// How a new card object is named and stored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace store {

// What Token::addObject does with its object. Any other value does nothing.
enum AddMode : int32_t {
    kNameAndStore = 0,  // make an id (or take the name) and store the value under it
    kNameOnly = 1,      // make an id (or take the name), store nothing
    kStoreUnderId = 2,  // store the value under the id already in the buffer
};

// Room an id buffer must have for an id the token makes, NUL included.
inline constexpr std::size_t kIdBufferSize = 24;

}  // namespace store
