// The values an object has when nothing says otherwise: for objects that
// the command-line tool made (no record), the card object id
// serves as CKA_ID and CKA_LABEL.
#pragma once

#include <string>

#include "pkcs11/object_store/attributes.h"
#include "pkcs11/mechanisms/rsa_key.h"

namespace p11 {

Attributes defaultAttributes(CK_OBJECT_CLASS objectClass, const std::string& cardId);
// CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_MODULUS_BITS, CKA_PUBLIC_KEY_INFO.
void putKeyValues(Attributes& attributes, const RsaPublicKey& key);
// Values given win over what is there.
void overlay(Attributes& attributes, const Attributes& given);

}  // namespace p11
