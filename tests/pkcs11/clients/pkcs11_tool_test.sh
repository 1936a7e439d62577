#!/usr/bin/env bash
# pkcs11-tool against the module: listing, login, key generation, signing
# and decryption checked by OpenSSL, import, data objects, PIN change and
# the tool's own self-test.
source "$(dirname "$0")/common.sh"

init_card
"${P11[@]}" -L | grep -q "token label *: Virtual SC-A0101010101" || fail "token not listed"
"${P11[@]}" -L | grep -q "PIN initialized" || fail "user PIN not shown as set"

# Login: the right PIN works, a wrong one is CKR_PIN_INCORRECT.
"${P11[@]}" --login --pin "$PIN" -O >/dev/null
refusal=$(must_fail "${P11[@]}" --login --pin 999999 -O)
grep -q CKR_PIN_INCORRECT <<<"$refusal" || fail "wrong PIN not CKR_PIN_INCORRECT: $refusal"

make_key 01 signer
listing=$("${P11[@]}" --login --pin "$PIN" -O)
grep -q "label: *signer" <<<"$listing" || fail "key label missing"
[ "$(grep -c 'ID: *01' <<<"$listing")" -eq 2 ] || fail "key id 01 not on both halves"
"${P11[@]}" -O | grep -q "Private Key" && fail "private key visible without login"

# Signatures that OpenSSL accepts: PKCS #1 v1.5 and PSS.
head -c 1000 /dev/urandom >"$WORK/message"
"${P11[@]}" --login --pin "$PIN" --sign --id 01 -m SHA256-RSA-PKCS -i "$WORK/message" -o "$WORK/sig" 2>/dev/null
openssl dgst -sha256 -verify "$WORK/signer.pem" -signature "$WORK/sig" "$WORK/message" >/dev/null
"${P11[@]}" --login --pin "$PIN" --sign --id 01 -m SHA256-RSA-PKCS-PSS --mgf MGF1-SHA256 --salt-len 32 \
  -i "$WORK/message" -o "$WORK/pss" 2>/dev/null
openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -verify "$WORK/signer.pem" \
  -signature "$WORK/pss" "$WORK/message" >/dev/null

# Decryption of what OpenSSL encrypted: PKCS #1 v1.5 and OAEP with SHA-256.
printf 'the secret, 32 bytes long ......' >"$WORK/plain"
openssl pkeyutl -encrypt -pubin -inkey "$WORK/signer.pem" -in "$WORK/plain" -out "$WORK/v15"
"${P11[@]}" --login --pin "$PIN" --decrypt --id 01 -m RSA-PKCS -i "$WORK/v15" -o "$WORK/back" 2>/dev/null
cmp -s "$WORK/plain" "$WORK/back" || fail "PKCS #1 v1.5 decryption"
openssl pkeyutl -encrypt -pubin -inkey "$WORK/signer.pem" -pkeyopt rsa_padding_mode:oaep \
  -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256 -in "$WORK/plain" -out "$WORK/oaep"
"${P11[@]}" --login --pin "$PIN" --decrypt --id 01 -m RSA-PKCS-OAEP --hash-algorithm SHA256 --mgf MGF1-SHA256 \
  -i "$WORK/oaep" -o "$WORK/back" 2>/dev/null
cmp -s "$WORK/plain" "$WORK/back" || fail "OAEP decryption"

# An imported OpenSSL key signs exactly as OpenSSL does with it.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$WORK/imported.pem" 2>/dev/null
"${P11[@]}" --login --pin "$PIN" --write-object "$WORK/imported.pem" --type privkey --id 02 --label imported >/dev/null
"${P11[@]}" --login --pin "$PIN" --sign --id 02 -m SHA256-RSA-PKCS -i "$WORK/message" -o "$WORK/card-sig" 2>/dev/null
openssl dgst -sha256 -sign "$WORK/imported.pem" -out "$WORK/openssl-sig" "$WORK/message"
cmp -s "$WORK/card-sig" "$WORK/openssl-sig" || fail "imported key's signature differs from OpenSSL's"

# A data object comes back byte for byte, NUL bytes and all.
head -c 3000 /dev/urandom >"$WORK/blob"
printf '\0\0\0' >>"$WORK/blob"
"${P11[@]}" --login --pin "$PIN" --write-object "$WORK/blob" --type data --label blob >/dev/null
"${P11[@]}" --read-object --type data --label blob -o "$WORK/blob-back" >/dev/null
cmp -s "$WORK/blob" "$WORK/blob-back" || fail "data object round trip"

# The module keeps the object whole in its record: the tool lists it there
# as data under its label, reads its bytes back, and refuses to overwrite it.
blob_id=$("$TOOL" list --json | python3 -c '
import json, sys
found = [o for o in json.load(sys.stdin) if o.get("label") == "blob"]
assert len(found) == 1 and found[0]["kind"] == "data" and found[0]["id"].startswith("@o"), found
assert found[0]["bytes"] == 3003, found
print(found[0]["id"])') || fail "the tool's listing of the module's data object"
printf '%s\n' "$PIN" | "$TOOL" --pin-stdin read "$blob_id" -o "$WORK/blob-tool" >/dev/null
cmp -s "$WORK/blob" "$WORK/blob-tool" || fail "the tool's read of the module's data object"
refusal=$(printf '%s\n' "$PIN" | must_fail "$TOOL" --pin-stdin write "$blob_id" "$WORK/blob")
grep -q "keeps in its record" <<<"$refusal" || fail "the tool overwrote the module's record: $refusal"

# A data object the command-line tool stored shows under its card object id.
printf 'from the tool' >"$WORK/tool-data"
printf '%s\n' "$PIN" | "$TOOL" --pin-stdin write tool-notes "$WORK/tool-data" >/dev/null
"${P11[@]}" --read-object --type data --label tool-notes -o "$WORK/tool-back" >/dev/null
cmp -s "$WORK/tool-data" "$WORK/tool-back" || fail "the tool's data object"

# Eight programs writing at once: every object they were told is stored is.
for n in 1 2 3 4 5 6 7 8; do
  printf 'parallel object %s' "$n" >"$WORK/parallel-$n"
  "${P11[@]}" --login --pin "$PIN" --write-object "$WORK/parallel-$n" --type data --label "parallel-$n" \
    >"$WORK/parallel-$n.log" 2>&1 &
done
wait
listing=$("${P11[@]}" --login --pin "$PIN" -O)
[ "$(grep -c "label: *'parallel-" <<<"$listing")" -eq 8 ] || { cat "$WORK"/parallel-*.log; echo "$listing"; fail "parallel writes lost labels"; }
for n in 1 2 3 4 5 6 7 8; do
  "${P11[@]}" --read-object --type data --label "parallel-$n" -o "$WORK/parallel-back" >/dev/null
  cmp -s "$WORK/parallel-$n" "$WORK/parallel-back" || fail "parallel object $n"
done

# A public key object deleted, as once its certificate is on the card: the
# private key still signs, and the signature verifies.
"${P11[@]}" --login --pin "$PIN" --delete-object --type pubkey --id 01 >/dev/null
"${P11[@]}" -O | grep -q "ID: *01" && fail "the deleted public key object still shows"
"${P11[@]}" --login --pin "$PIN" --sign --id 01 -m SHA256-RSA-PKCS -i "$WORK/message" -o "$WORK/sig" 2>/dev/null
openssl dgst -sha256 -verify "$WORK/signer.pem" -signature "$WORK/sig" "$WORK/message" >/dev/null ||
  fail "signature after the public key object was deleted"

"${P11[@]}" --test --login --pin "$PIN" >"$WORK/selftest" 2>&1 || { cat "$WORK/selftest"; fail "pkcs11-tool --test"; }
grep -q "No errors" "$WORK/selftest" || { cat "$WORK/selftest"; fail "pkcs11-tool --test reported errors"; }

# PIN change: the new PIN works, the old one no longer does.
"${P11[@]}" --login --pin "$PIN" --change-pin --new-pin 24682468 >/dev/null
"${P11[@]}" --login --pin 24682468 -O >/dev/null
refusal=$(must_fail "${P11[@]}" --login --pin "$PIN" -O)
grep -q CKR_PIN_INCORRECT <<<"$refusal" || fail "old PIN still accepted: $refusal"
# With a default PIN configured and no PUK stored, the default is the SO
# code: a guess removes nothing.
export FERRANDEL_DATA_DIR=$WORK/defaulted
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\ndefaultpin=11223344\n' >"$ZEV_REGISTRY_FILE"
"${P11[@]}" --login --pin 11223344 --write-object "$WORK/blob" --type data --label kept >/dev/null
refusal=$(must_fail "${P11[@]}" --init-token --so-pin 55555555 --label guess)
grep -q CKR_PIN_INCORRECT <<<"$refusal" || fail "a guessed SO code was not CKR_PIN_INCORRECT: $refusal"
"${P11[@]}" -O | grep -q "label: *'kept'" || fail "a guessed SO code removed objects"
"${P11[@]}" --init-token --so-pin 11223344 --label ferrandel >/dev/null
"${P11[@]}" -O | grep -q "label: *'kept'" && fail "C_InitToken with the default kept objects"
echo "pkcs11-tool: all checks passed"
