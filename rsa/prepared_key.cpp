/*
 * Converts a rebuilt key once into OpenSSL numbers and Montgomery fields, so that later operations
 * can reuse them.
 */
#include "rsa/prepared_key.h"

namespace rsa {

// field reads value, so value must stay declared before it in the struct: members are initialized
// in that order.
Modulus::Modulus(Number number, BN_CTX* context)
    : value(std::move(number)), field(montgomeryFieldOf(value.get(), context)) {}

PreparedKey::PreparedKey(const CrtKey& key, BN_CTX* context)
    : modulus(key.n), n(numberOf(key.n), context), p(secretNumberOf(key.p), context),
      q(secretNumberOf(key.q), context), e(numberOf(key.e)), dp(secretNumberOf(key.dp)),
      dq(secretNumberOf(key.dq)), primeSum(secretNumberOf(key.p + key.q)) {}

std::shared_ptr<const PreparedKey> prepareKey(const CrtKey& key) {
    // The scratch context serves the construction alone and goes at return.
    NumberContext context = newNumberContext();
    return std::make_shared<const PreparedKey>(key, context.get());
}

}  // namespace rsa
