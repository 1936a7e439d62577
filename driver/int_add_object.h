// The internal routine that names and stores new objects, as the exports
// that add objects reach it.
#pragma once

#include <cstdint>

#include "ferrandel.h"

// Names the object (a new id when no name is given, written into idBuffer,
// which needs VSC_ID_BUFFER_SIZE bytes) and stores it, as the add mode
// says (store/add_object.h). Any other add mode does nothing. The status of
// a failed store, or VSC_E_FAILED for any other exception.
int32_t Int_AddObject(CardHandle card, const ZEVByteArray& value, bool isPrivate, int32_t addMode,
                      const char* name, char* idBuffer);
