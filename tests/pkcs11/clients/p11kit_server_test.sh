#!/usr/bin/env bash
# The card used from elsewhere: `p11-kit server` beside the card serves the
# module on a socket; a client in another process, which knows neither the
# driver nor the token folder, loads p11-kit-client.so, lists the token,
# logs in and signs, and openssl verifies the signature. A forwarded socket
# (ssh -R, a container's bind mount) is the same socket to the client.
source "$(dirname "$0")/common.sh"

CLIENT_MODULE=$(pkg-config --variable=p11_module_path p11-kit-1)/p11-kit-client.so
[ -f "$CLIENT_MODULE" ] || fail "no $CLIENT_MODULE: install p11-kit-modules"

init_card
make_key 01 remotekey

socket=$WORK/server/pkcs11.sock
mkdir -m 700 "$WORK/server"
eval "$(p11-kit server --sh --provider "$MODULE" --name "$socket" "pkcs11:model=VirtualSmartCard")" >/dev/null
cleanup_steps+=("kill $P11_KIT_SERVER_PID")
[ "$P11_KIT_SERVER_ADDRESS" = "unix:path=$socket" ] || fail "the server's address: $P11_KIT_SERVER_ADDRESS"
# The server names its address before it listens.
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "the server does not listen on $socket"

# The client's process: the server's address and nothing of the card's.
mkdir -m 700 "$WORK/client"
client() {
  env -u FERRANDEL_DRIVER -u FERRANDEL_DATA_DIR -u ZEV_REGISTRY_FILE HOME="$WORK/client" \
    P11_KIT_SERVER_ADDRESS="$P11_KIT_SERVER_ADDRESS" pkcs11-tool --module "$CLIENT_MODULE" "$@"
}
client --list-token-slots >"$WORK/slots" 2>&1 || { cat "$WORK/slots"; fail "the client lists no slots"; }
grep -q "token label *: Virtual SC-A0101010101" "$WORK/slots" || { cat "$WORK/slots"; fail "the client sees no card"; }
client --login --pin "$PIN" --list-objects --type privkey >"$WORK/objects" 2>&1 || fail "the client cannot log in"
grep -q "label: *remotekey" "$WORK/objects" || { cat "$WORK/objects"; fail "the client does not see the key after login"; }
must_fail client --login --pin 000000 --list-objects >/dev/null

head -c 3000 /dev/urandom >"$WORK/message"
client --login --pin "$PIN" --sign -m SHA256-RSA-PKCS --id 01 -i "$WORK/message" -o "$WORK/message.sig" >/dev/null 2>&1 ||
  fail "the client cannot sign"
openssl dgst -sha256 -verify "$WORK/remotekey.pem" -signature "$WORK/message.sig" "$WORK/message" >/dev/null ||
  fail "the signature made through the server does not verify"
echo "p11-kit server: all checks passed"
