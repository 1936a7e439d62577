#!/usr/bin/env bash
# GnuTLS's p11tool against the module: a listing with login, and its own
# signature test with the card's key, PKCS #1 v1.5 and PSS.
source "$(dirname "$0")/common.sh"

init_card
make_key 01 gnutlskey
export GNUTLS_PIN=$PIN
p11tool --provider "$MODULE" --list-all --login >"$WORK/listed" 2>/dev/null
grep -q "type=private" "$WORK/listed" || fail "p11tool does not list the private key with login"
grep -q "token=Virtual%20SC-A0101010101" "$WORK/listed" || fail "token URI"
p11tool --provider "$MODULE" --list-all >"$WORK/public" 2>/dev/null
grep -q "type=private" "$WORK/public" && fail "private key listed without login"
p11tool --provider "$MODULE" --login --test-sign "pkcs11:object=gnutlskey;type=private" >"$WORK/signed" 2>&1 ||
  { cat "$WORK/signed"; fail "p11tool --test-sign"; }
p11tool --provider "$MODULE" --login --test-sign --sign-params RSA-PSS "pkcs11:object=gnutlskey;type=private" \
  >"$WORK/pss" 2>&1 || { cat "$WORK/pss"; fail "p11tool --test-sign with RSA-PSS"; }
echo "p11tool: all checks passed"
