// The mechanisms the module offers, what each does, and the reading of
// their parameters.
#pragma once

#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "pkcs11/mechanisms/rsa_padding.h"

namespace p11 {

struct MechanismRule {
    CK_MECHANISM_TYPE type;
    CK_FLAGS flags;
    CK_MECHANISM_TYPE hash;  // the hash a "hash and sign" mechanism applies first; 0 for none
};

const std::vector<MechanismRule>& mechanismRules();
// null when the module does not offer the mechanism.
const MechanismRule* mechanismRule(CK_MECHANISM_TYPE type);

// The signature scheme and the parameters of a mechanism, checked:
// CKR_MECHANISM_PARAM_INVALID for parameters that do not fit.
enum class Scheme { Pkcs1, Raw, Pss, Oaep };

struct MechanismUse {
    const MechanismRule* rule = nullptr;
    Scheme scheme = Scheme::Pkcs1;
    PssParameters pss{};
    OaepParameters oaep{};
};

// For an operation of `purpose` (CKF_SIGN, CKF_DECRYPT, ...):
// CKR_MECHANISM_INVALID when the mechanism cannot do it.
MechanismUse readMechanism(const CK_MECHANISM* mechanism, CK_FLAGS purpose);

}  // namespace p11
