#!/usr/bin/env bash
# The tool's certificates, judged by outside programs: a self-signed
# certificate that OpenSSL accepts in a TLS handshake made with the card's
# key through the module, a request `openssl req -verify` accepts, the
# module listing the certificate beside its key, a certificate of another
# key refused, and export in PEM and DER.
# Arguments: the module, the driver, the tool.
source "$(dirname "$0")/../pkcs11/clients/common.sh"

ENGINE=$(find /usr/lib -name pkcs11.so -path '*engines*' 2>/dev/null | head -n1)
[ -n "$ENGINE" ] || fail "the pkcs11 engine of libengine-pkcs11-openssl is not installed"

ferrandel() { "$TOOL" --pin-stdin "$@" <<<"$PIN"; }
printf '%s\n%s\n' "$PIN" "$SO_PIN" | "$TOOL" --pin-stdin init >/dev/null
KEY=$(ferrandel keygen --bits 2048)
OTHER=$(ferrandel keygen --bits 1024)

ferrandel cert selfsign "$KEY" --subject "CN=ferrandel card, O=tests" --days 30 >/dev/null
ferrandel cert export "$KEY" -o "$WORK/cert.pem"
ferrandel cert export "$KEY" --der -o "$WORK/cert.der"
openssl x509 -in "$WORK/cert.der" -inform DER | cmp -s - "$WORK/cert.pem" || fail "PEM and DER exports differ"
openssl x509 -in "$WORK/cert.pem" -noout -subject | grep -q "CN = ferrandel card, O = tests" ||
  fail "the certificate's subject"
openssl verify -CAfile "$WORK/cert.pem" "$WORK/cert.pem" >/dev/null || fail "the self-signed certificate"
ferrandel export-pubkey "$KEY" -o "$WORK/key.pem" >/dev/null
openssl x509 -in "$WORK/cert.pem" -noout -pubkey | cmp -s - "$WORK/key.pem" ||
  fail "the certificate does not hold the card's key"

# The module shows it as a certificate with the key's id.
objects=$("${P11[@]}" --list-objects --type cert)
grep -q "Certificate Object" <<<"$objects" || fail "the module lists no certificate: $objects"
key_id=$(printf '%s' "$KEY" | od -An -tx1 | tr -d ' \n')
grep -qi "ID: *$key_id" <<<"$objects" || fail "the certificate does not carry the key's CKA_ID $key_id: $objects"
"${P11[@]}" --read-object --type cert --id "$key_id" -o "$WORK/module.der" >/dev/null 2>&1
cmp -s "$WORK/module.der" "$WORK/cert.der" || fail "the module's certificate differs from the export"

# The tool's listing: the certificate under the key's label, kept whole in
# the module's record, as the module keeps the certificates it stores.
"$TOOL" list --json | python3 -c '
import json, sys
key = sys.argv[1]
objects = {o["id"]: o for o in json.load(sys.stdin)}
assert objects[key]["kind"] == "key pair" and objects[key]["bits"] == 2048, objects[key]
certificates = [o for o in objects.values() if o["kind"] == "certificate"]
assert len(certificates) == 1 and certificates[0]["label"] == key, certificates
assert certificates[0]["id"].startswith("@o"), certificates
' "$KEY" || fail "the listing of the certificate"

# Import: the exported certificate goes back (DER, then PEM); another key's is refused.
ferrandel cert import "$KEY" "$WORK/cert.der" >/dev/null
ferrandel cert import "$KEY" "$WORK/cert.pem" >/dev/null
[ "$("${P11[@]}" --list-objects --type cert | grep -c "Certificate Object")" = 1 ] ||
  fail "an import left the key with two certificates"
refusal=$(must_fail ferrandel cert import "$OTHER" "$WORK/cert.pem")
grep -q "another key" <<<"$refusal" || fail "import for another key: $refusal"
refusal=$(must_fail ferrandel cert import "$KEY" "$WORK/key.pem")
grep -q "not an X.509 certificate" <<<"$refusal" || fail "import of a public key: $refusal"

# Two processes at once, each for its own key: both certificates land.
ferrandel cert selfsign "$KEY" --subject "CN=again" >/dev/null &
first=$!
ferrandel cert selfsign "$OTHER" --subject "CN=other" >/dev/null
wait "$first"
for key in "$KEY" "$OTHER"; do
  ferrandel cert export "$key" -o "$WORK/now.pem"
  openssl x509 -in "$WORK/now.pem" -noout -pubkey | cmp -s - <(ferrandel export-pubkey "$key") ||
    fail "after two writers, key $key's certificate"
done
[ "$("${P11[@]}" --list-objects --type cert | grep -c "Certificate Object")" = 2 ] ||
  fail "two writers did not leave one certificate for each key"

# A writer killed at any moment leaves the key with a whole certificate
# (the old one or the new), never with one the module shows half.
for delay in 0.05 0.1 0.15 0.2 0.3; do
  ferrandel cert selfsign "$OTHER" --subject "CN=killed" >/dev/null 2>&1 &
  writer=$!
  sleep "$delay"
  kill -KILL "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  ferrandel cert export "$OTHER" --der -o "$WORK/after.der"
  openssl x509 -in "$WORK/after.der" -inform DER -noout || fail "a killed writer left a damaged certificate"
  "${P11[@]}" --list-objects --type cert >"$WORK/listed" 2>/dev/null
  for id in $(sed -n 's/^ *ID: *//p' "$WORK/listed" | sort -u); do
    "${P11[@]}" --read-object --type cert --id "$id" -o "$WORK/shown.der" >/dev/null 2>&1
    openssl x509 -in "$WORK/shown.der" -inform DER -noout || fail "the module shows a damaged certificate"
  done
done
# The next writer leaves the key one certificate, whatever the kills left.
ferrandel cert selfsign "$OTHER" --subject "CN=after the kills" >/dev/null
[ "$("${P11[@]}" --list-objects --type cert | grep -c "Certificate Object")" = 2 ] ||
  fail "a key kept more than one certificate after the kills"

ferrandel cert request "$KEY" --subject "CN=request" -o "$WORK/req.pem"
openssl req -in "$WORK/req.pem" -verify -noout 2>&1 | grep -q "verify OK" || fail "the request does not verify"

# TLS: the server demands a client certificate, the client proves the card's key.
write_engine_config "$WORK/openssl.cnf"
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -days 1 \
  -keyout "$WORK/server.key" -out "$WORK/server.pem" 2>/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The server's standard input stays open until the test ends: at its end
# s_server would stop.
mkfifo "$WORK/server.in"
openssl s_server -accept "127.0.0.1:$port" -naccept 1 -Verify 1 -verify_return_error -CAfile "$WORK/cert.pem" \
  -cert "$WORK/server.pem" -key "$WORK/server.key" <"$WORK/server.in" >"$WORK/server.out" 2>&1 &
server=$!
exec 3>"$WORK/server.in"
cleanup_steps+=("kill $server 2>/dev/null" "exec 3>&-")
for _ in $(seq 100); do
  grep -q ACCEPT "$WORK/server.out" && break
  sleep 0.1
done
client=$(echo "card client" | OPENSSL_CONF=$WORK/openssl.cnf timeout 60 openssl s_client \
  -connect "127.0.0.1:$port" -engine pkcs11 -keyform engine -key "pkcs11:id=$(sed 's/../%&/g' <<<"$key_id");type=private" \
  -cert "$WORK/cert.pem" -CAfile "$WORK/server.pem" -verify_return_error 2>&1) ||
  fail "the TLS client: $client; the server: $(cat "$WORK/server.out")"
timeout 30 tail --pid="$server" -f /dev/null || true
grep -q "Verify return code: 0" <<<"$client" || fail "the client's handshake: $client"
grep -q "card client" "$WORK/server.out" || fail "the server got no message: $(cat "$WORK/server.out")"
grep -q "subject=.*CN *= *ferrandel card" "$WORK/server.out" ||
  fail "the server saw no client certificate: $(cat "$WORK/server.out")"
echo "certificates: all checks passed"
