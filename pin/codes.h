// Verifying and setting the user PIN and the PUK.
#pragma once

#include <cstdint>

#include "store/configuration.h"
#include "store/token.h"
#include "store/tracer.h"

namespace pin {

// Whether `code` is the token's code of this kind; before the token holds
// one, whether it is the default PIN setting. It keeps no login state and
// counts no failures: each attempt is judged like the first.
bool verifyCode(store::Token& token, const store::Configuration& configuration,
                const store::Tracer& tracer, int32_t kind, const char* code);

// Stores `newCode` as the code of this kind, without asking for the current
// one. A failed save is not raised: the new code holds in the map until the
// token is disconnected, and the token file keeps the earlier one. A token
// file that another process damaged or removed is raised: the code is not
// changed.
void changeCode(store::Token& token, const store::Tracer& tracer, int32_t kind, const char* newCode);

}  // namespace pin
