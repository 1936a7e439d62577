#!/usr/bin/env bash
# OpenSSL through the pkcs11 engine: a signature, a decryption and a
# self-signed certificate, each made with the card's key, and the public key
# read out through the module 20 times, each run ending cleanly.
source "$(dirname "$0")/common.sh"

ENGINE=$(find /usr/lib -name pkcs11.so -path '*engines*' 2>/dev/null | head -n1)
[ -n "$ENGINE" ] || fail "the pkcs11 engine of libengine-pkcs11-openssl is not installed"

init_card
make_key 01 enginekey
write_engine_config "$WORK/openssl.cnf"
cat >>"$WORK/openssl.cnf" <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = ferrandel card
CNF
export OPENSSL_CONF=$WORK/openssl.cnf
KEY="pkcs11:object=enginekey;type=private"

head -c 5000 /dev/urandom >"$WORK/message"
openssl dgst -engine pkcs11 -keyform engine -sign "$KEY" -sha256 -out "$WORK/sig" "$WORK/message" 2>/dev/null
openssl dgst -sha256 -verify "$WORK/enginekey.pem" -signature "$WORK/sig" "$WORK/message" >/dev/null

printf 'for the card only' >"$WORK/plain"
openssl pkeyutl -encrypt -pubin -inkey "$WORK/enginekey.pem" -in "$WORK/plain" -out "$WORK/cipher"
openssl pkeyutl -decrypt -engine pkcs11 -keyform engine -inkey "$KEY" -in "$WORK/cipher" -out "$WORK/back" 2>/dev/null
cmp -s "$WORK/plain" "$WORK/back" || fail "engine decryption"

openssl req -new -x509 -days 30 -engine pkcs11 -keyform engine -key "$KEY" -sha256 -out "$WORK/cert.pem" 2>/dev/null
openssl verify -CAfile "$WORK/cert.pem" "$WORK/cert.pem" >/dev/null || fail "self-signed certificate"
openssl x509 -in "$WORK/cert.pem" -noout -pubkey | cmp -s - "$WORK/enginekey.pem" ||
  fail "the certificate does not hold the card's key"
# Each run finalizes the module at its exit; every one ends with 0 and the key.
for run in $(seq 20); do
  status=0
  openssl pkey -engine pkcs11 -inform engine -in "$KEY" -pubout -out "$WORK/pubout.pem" 2>"$WORK/pubout.log" ||
    status=$?
  [ "$status" = 0 ] || { cat "$WORK/pubout.log"; fail "openssl pkey -pubout, run $run, ended with $status"; }
  cmp -s "$WORK/pubout.pem" "$WORK/enginekey.pem" || fail "openssl pkey -pubout, run $run, printed another key"
done
echo "OpenSSL engine: all checks passed"
