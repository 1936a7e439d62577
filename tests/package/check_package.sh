#!/usr/bin/env bash
# The Debian package on the machine itself: made and installed by the
# README's package block, as written, found by p11-kit-aware programs
# without a module path, used to sign by pkcs11-tool and listed by
# ssh-keygen with the installed path, then purged, which leaves the token
# file as it was.
#
#   check_package.sh SOURCE_FOLDER
#
# It changes the whole system (/usr, the package database), so it needs
# root and runs alone, after ctest: nothing else may see the module appear.
set -euo pipefail
source=$(realpath "$1")

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: SKIPPED: installing the package system-wide with apt-get needs root"
  exit 0
fi
fail() { echo "package test: FAILED: $*" >&2; exit 1; }
if dpkg-query -W -f='${Status}' ferrandel 2>/dev/null | grep -q 'install ok installed'; then
  fail "the package ferrandel is installed already: the test would replace and remove it"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ferrandel-package.XXXXXX")
apt_get() { flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=300 "$@"; }
cleanup() {
  if dpkg-query -W -f='${Status}' ferrandel 2>/dev/null | grep -q 'install ok installed'; then
    apt_get purge -y ferrandel >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A card of the test's own; p11-kit sees only the system's module files.
export HOME=$work/home FERRANDEL_DATA_DIR=$work/card ZEV_REGISTRY_FILE=$work/registry.ini
mkdir -m 700 "$HOME"
: >"$ZEV_REGISTRY_FILE"
unset FERRANDEL_DRIVER
pin=$(openssl rand -hex 4) puk=$(openssl rand -hex 8)

# The README's block, in the source folder, under the machine's apt lock.
"$source/tests/readme/readme_blocks.sh" "$source/README.md" package >"$work/package.sh"
(cd "$source" && flock /tmp/apt.lock bash -euo pipefail "$work/package.sh") >"$work/package.log" 2>&1 ||
  { cat "$work/package.log"; fail "the README's package block"; }
module=/usr/lib/x86_64-linux-gnu/pkcs11/libferrandel-pkcs11.so
[ -f "$module" ] || fail "no module at $module"
dpkg -L ferrandel | grep -qx /usr/share/man/man1/ferrandel.1.gz || fail "no man page"
[ "$(pkg-config --variable=driver ferrandel)" = /usr/lib/x86_64-linux-gnu/libferrandel.so.0 ] ||
  fail "ferrandel.pc names another driver"

# The installed tool, with the installed driver, sets up the card.
[ "$(command -v ferrandel)" = /usr/bin/ferrandel ] || fail "ferrandel is not /usr/bin/ferrandel"
ferrandel --version | grep -q "/usr/lib/x86_64-linux-gnu/libferrandel.so" || fail "the tool loads another driver"
printf '%s\n%s\n' "$pin" "$puk" | ferrandel --pin-stdin init >/dev/null
key=$(printf '%s\n' "$pin" | ferrandel --pin-stdin keygen --bits 2048)
ferrandel export-pubkey "$key" -o "$work/key.pem"

# p11-kit's own listing and GnuTLS find the card through the module file.
p11-kit list-modules >"$work/modules" 2>/dev/null || true
grep -q "^ferrandel: $module" "$work/modules" || { cat "$work/modules"; fail "p11-kit list-modules: no ferrandel"; }
sed -n '/^ferrandel:/,/^[^ ]/p' "$work/modules" | grep -q "token: " || fail "p11-kit list-modules: no token"
p11tool --list-tokens >"$work/tokens" 2>/dev/null
token=$(grep -o 'pkcs11:model=[^ ]*Quillmark[^ ]*' "$work/tokens" | head -n1 || true)
[ -n "$token" ] || { cat "$work/tokens"; fail "p11tool --list-tokens does not find the card"; }
GNUTLS_PIN=$pin p11tool --login --test-sign "$token;id=%$(printf %s "$key" | od -An -tx1 | tr -d ' \n' |
  sed 's/../&%/g; s/%$//');type=private" >"$work/test-sign" 2>&1 || { cat "$work/test-sign"; fail "p11tool --test-sign"; }

# pkcs11-tool and ssh-keygen with the installed module's path.
echo "signed through the installed module" >"$work/message"
pkcs11-tool --module "$module" --login --pin "$pin" --sign -m SHA256-RSA-PKCS \
  --id "$(printf %s "$key" | od -An -tx1 | tr -d ' \n')" -i "$work/message" -o "$work/message.sig" >/dev/null 2>&1 ||
  fail "pkcs11-tool --sign"
openssl dgst -sha256 -verify "$work/key.pem" -signature "$work/message.sig" "$work/message" >/dev/null ||
  fail "the signature does not verify"
expected=$(ssh-keygen -i -m PKCS8 -f "$work/key.pem" | cut -d' ' -f1,2)
ssh-keygen -D "$module" 2>/dev/null | grep -q "^$expected " || fail "ssh-keygen -D does not list the card's key"

# Purged, the package takes its files and leaves the card.
token_file="$FERRANDEL_DATA_DIR/Virtual Smart Card Reader.bin"
cp "$token_file" "$work/token-before"
apt_get purge -y ferrandel >/dev/null || fail "apt-get purge ferrandel"
for gone in "$module" /usr/share/p11-kit/modules/ferrandel.module /usr/bin/ferrandel; do
  [ ! -e "$gone" ] || fail "$gone is left after the purge"
done
p11-kit list-modules 2>/dev/null | grep -q "^ferrandel:" && fail "p11-kit still lists ferrandel"
cmp -s "$token_file" "$work/token-before" || fail "the purge changed or removed the token file"
echo "package test: installed, found by p11-kit and p11tool, signed with pkcs11-tool, listed by ssh-keygen, purged"
