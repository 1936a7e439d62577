/*
 * Keeps the table of offered mechanisms and turns a client's CK_MECHANISM into a checked
 * MechanismUse. readMechanism finds the rule, tests it against the purpose, picks the scheme and
 * has readPss or readOaep check and copy the parameters. Later steps rely on these checks and do
 * not repeat them, for instance that the hash exists.
 */
#include "pkcs11/mechanisms/mechanisms.h"

#include <algorithm>

#include "pkcs11/mechanisms/hashes.h"
#include "pkcs11/base/module_error.h"

namespace p11 {
namespace {

// Every mechanism works with the card's keys: CKF_HW, which clients look
// for before they test a token's signatures.
constexpr CK_FLAGS kSignVerify = CKF_HW | CKF_SIGN | CKF_VERIFY;
constexpr CK_FLAGS kAllUses = CKF_HW | CKF_SIGN | CKF_VERIFY | CKF_ENCRYPT | CKF_DECRYPT;
constexpr CK_FLAGS kEncryptDecrypt = CKF_HW | CKF_ENCRYPT | CKF_DECRYPT;
constexpr CK_ULONG kMaxSaltLength = 512;

// impliedHash is the rule's hash, or 0 for plain CKM_RSA_PKCS_PSS, where the parameters alone name
// it.
PssParameters readPss(const CK_MECHANISM& mechanism, CK_MECHANISM_TYPE impliedHash) {
    // The length must match exactly before the cast, as the fields are read straight from the
    // client's memory.
    require(mechanism.pParameter != nullptr && mechanism.ulParameterLen == sizeof(CK_RSA_PKCS_PSS_PARAMS),
            CKR_MECHANISM_PARAM_INVALID);
    const auto* given = static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(mechanism.pParameter);
    PssParameters parameters{given->hashAlg, hashOfMgf(given->mgf), given->sLen};
    require(makeHash(parameters.hash) != nullptr && parameters.mgfHash != 0, CKR_MECHANISM_PARAM_INVALID);
    // The parameters may not contradict the mechanism: CKM_SHA256_RSA_PKCS_PSS with hashAlg
    // CKM_SHA384 is refused. The MGF1 hash, by contrast, may differ.
    require(impliedHash == 0 || impliedHash == parameters.hash, CKR_MECHANISM_PARAM_INVALID);
    // No key the module takes has room for a longer salt.
    require(parameters.saltLength <= kMaxSaltLength, CKR_MECHANISM_PARAM_INVALID);
    return parameters;
}

OaepParameters readOaep(const CK_MECHANISM& mechanism) {
    require(mechanism.pParameter != nullptr && mechanism.ulParameterLen == sizeof(CK_RSA_PKCS_OAEP_PARAMS),
            CKR_MECHANISM_PARAM_INVALID);
    const auto* given = static_cast<const CK_RSA_PKCS_OAEP_PARAMS*>(mechanism.pParameter);
    // Stricter than PSS: the MGF1 hash must equal the main one, and OaepParameters therefore
    // carries a single hash.
    require(makeHash(given->hashAlg) != nullptr && hashOfMgf(given->mgf) == given->hashAlg,
            CKR_MECHANISM_PARAM_INVALID);
    // A source of 0 is accepted as long as it brings no label, and then means the same as an empty
    // label.
    require(given->source == CKZ_DATA_SPECIFIED || (given->source == 0 && given->ulSourceDataLen == 0),
            CKR_MECHANISM_PARAM_INVALID);
    require(given->pSourceData != nullptr || given->ulSourceDataLen == 0, CKR_MECHANISM_PARAM_INVALID);
    OaepParameters parameters{given->hashAlg, {}};
    if (given->ulSourceDataLen != 0) {
        const auto* label = static_cast<const unsigned char*>(given->pSourceData);
        // Copied because the operation lasts beyond this call, while the client's memory need not.
        parameters.label.assign(label, label + given->ulSourceDataLen);
    }
    return parameters;
}

}  // namespace

// Built on first use and constant afterwards. This matters because MechanismUse keeps a pointer
// into the table: entries must never move.
const std::vector<MechanismRule>& mechanismRules() {
    static const std::vector<MechanismRule> rules = {
        {CKM_RSA_PKCS_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR, 0},
        {CKM_RSA_PKCS, kAllUses, 0},
        {CKM_RSA_X_509, kAllUses, 0},
        {CKM_SHA1_RSA_PKCS, kSignVerify, CKM_SHA_1},
        {CKM_SHA224_RSA_PKCS, kSignVerify, CKM_SHA224},
        {CKM_SHA256_RSA_PKCS, kSignVerify, CKM_SHA256},
        {CKM_SHA384_RSA_PKCS, kSignVerify, CKM_SHA384},
        {CKM_SHA512_RSA_PKCS, kSignVerify, CKM_SHA512},
        {CKM_RSA_PKCS_PSS, kSignVerify, 0},
        {CKM_SHA256_RSA_PKCS_PSS, kSignVerify, CKM_SHA256},
        {CKM_SHA384_RSA_PKCS_PSS, kSignVerify, CKM_SHA384},
        {CKM_SHA512_RSA_PKCS_PSS, kSignVerify, CKM_SHA512},
        {CKM_RSA_PKCS_OAEP, kEncryptDecrypt, 0},
    };
    return rules;
}

const MechanismRule* mechanismRule(CK_MECHANISM_TYPE type) {
    const auto& rules = mechanismRules();
    auto found = std::find_if(rules.begin(), rules.end(), [type](const MechanismRule& rule) { return rule.type == type; });
    return found == rules.end() ? nullptr : &*found;
}

MechanismUse readMechanism(const CK_MECHANISM* mechanism, CK_FLAGS purpose) {
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    const MechanismRule* rule = mechanismRule(mechanism->mechanism);
    // An unknown mechanism and one unfit for the purpose get the same code. The purpose should be
    // a single flag, since one shared bit is enough to pass.
    require(rule != nullptr && (rule->flags & purpose) != 0, CKR_MECHANISM_INVALID);
    MechanismUse use;
    use.rule = rule;
    switch (rule->type) {
        case CKM_RSA_X_509:
            use.scheme = Scheme::Raw;
            break;
        case CKM_RSA_PKCS_PSS:
        case CKM_SHA256_RSA_PKCS_PSS:
        case CKM_SHA384_RSA_PKCS_PSS:
        case CKM_SHA512_RSA_PKCS_PSS:
            use.scheme = Scheme::Pss;
            use.pss = readPss(*mechanism, rule->hash);
            break;
        case CKM_RSA_PKCS_OAEP:
            use.scheme = Scheme::Oaep;
            use.oaep = readOaep(*mechanism);
            break;
        // Takes the PKCS #1 v1.5 mechanisms, plain and hashed. A new rule with another scheme
        // needs its own case above, or it is silently treated as v1.5.
        default:
            use.scheme = Scheme::Pkcs1;
            break;
    }
    // These schemes take no parameters. Only the length is looked at, so a stray pointer with
    // length 0 does no harm.
    if (use.scheme == Scheme::Pkcs1 || use.scheme == Scheme::Raw) {
        require(mechanism->ulParameterLen == 0, CKR_MECHANISM_PARAM_INVALID);
    }
    return use;
}

}  // namespace p11
