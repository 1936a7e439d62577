// Naming and storing new card objects.
#pragma once

#include <cstdint>

#include "ferrandel.h"

namespace store {

// What Int_AddObject does with its object.
enum AddMode : int32_t {
    kNameAndStore = 0,  // make an id (or take the name) and store the value under it
    kNameOnly = 1,      // make an id (or take the name), store nothing
    kStoreUnderId = 2,  // store the value under the id already in the buffer
};

}  // namespace store

// Names the object (a new id when no name is given, written into idBuffer,
// which needs VSC_ID_BUFFER_SIZE bytes) and stores it, as the add mode
// says. Any other add mode does nothing. An exception gives VSC_E_FAILED.
int32_t Int_AddObject(CardHandle card, const ZEVByteArray& value, bool isPrivate, int32_t addMode,
                      const char* name, char* idBuffer);
