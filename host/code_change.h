// A change of the PIN or the PUK that is known to have reached the disk.
// ChangePIN does not report its save, so the card is read back from the
// token file: a new code that does not verify there was not stored.
#pragma once

#include <cstdint>

#include "host/card_connection.h"

namespace host {

// Refused: ChangePIN itself failed (a card kept busy by another program),
// so nothing was written and nothing was read back.
enum class CodeStored { Yes, No, Refused };

struct CodeCheck {
    CodeStored stored = CodeStored::No;
    // When not stored: VerifyPIN's status, or Connect's when the card could
    // not be reached again (the connection is then closed); when refused,
    // ChangePIN's.
    int32_t status = VSC_OK;
};

// Connects again and verifies `code` of `kind` (VSC_KIND_PIN or
// VSC_KIND_PUK) against what the token file holds.
CodeCheck confirmStored(CardConnection& connection, int32_t kind, const char* code);

// ChangePIN, then confirmStored: the caller has verified the code that
// authorises the change on this connection.
CodeCheck changeCode(CardConnection& connection, int32_t kind, const char* code);

}  // namespace host
