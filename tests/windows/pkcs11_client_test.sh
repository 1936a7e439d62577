#!/usr/bin/env bash
# The Windows PKCS#11 client under Wine, installed as a user installs it: the
# program in one folder, ferrandel-pkcs11.dll, ferrandel.dll and zev2.dll in
# another named by PATH. The module must load the driver beside itself; the
# machine's OpenSSL verifies both signatures, and refuses them for another
# message.
#
#   pkcs11_client_test.sh CLIENT MODULE DRIVER ZEV2     (WINEPREFIX set)
set -euo pipefail
client="$1" module="$2" driver="$3" zev2="$4"
# A blank card in the machine's token folder of the build's Wine prefix,
# removed again afterwards: the tests after this one start on a blank card.
card="$WINEPREFIX/drive_c/ProgramData/Virtual Smart Card Reader.bin"
rm -f "$card" "$card.lock"
work="$(mktemp -d)"
trap 'rm -rf "$work"; rm -f "$card" "$card.lock"' EXIT
mkdir "$work/program" "$work/module" "$work/out"
cp "$client" "$work/program/"
cp "$module" "$driver" "$zev2" "$work/module/"

output="$(WINEPATH="Z:$work/module" wine "$work/program/$(basename "$client")" \
  "Z:$work/module/$(basename "$module")" "Z:$work/out")"
output="${output//$'\r'/}"  # a Windows program's text lines end in CR LF
echo "$output"
expected="driver: Z:${work//\//\\}\\module\\$(basename "$driver")"
if [ "${output,,}" != "${expected,,}" ]; then
  echo "the module did not load the driver beside itself; expected: $expected" >&2
  exit 1
fi

cd "$work/out"
printf 'asn1=SEQUENCE:key\n[key]\nn=INTEGER:0x%s\ne=INTEGER:0x%s\n' "$(cat modulus.hex)" "$(cat exponent.hex)" >key.cnf
openssl asn1parse -genconf key.cnf -noout -out key.der
openssl rsa -RSAPublicKey_in -inform DER -in key.der -pubout -out key.pem 2>/dev/null
pss=(-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256)
openssl dgst -sha256 -verify key.pem -signature pkcs1.sig message.txt
openssl dgst -sha256 "${pss[@]}" -verify key.pem -signature pss.sig message.txt
printf 'another message\n' >other.txt
if openssl dgst -sha256 -verify key.pem -signature pkcs1.sig other.txt >/dev/null 2>&1 ||
  openssl dgst -sha256 "${pss[@]}" -verify key.pem -signature pss.sig other.txt >/dev/null 2>&1; then
  echo "a signature verified for a message it does not sign" >&2
  exit 1
fi
echo "OpenSSL verifies both signatures of the Windows client"
