#!/usr/bin/env bash
# cmake --install into the real system under a prefix p11-kit does not read
# (as a user installs into /usr/local or /opt): p11-kit still finds the
# module, and removing every file the install manifest lists leaves neither
# the module nor its module file anywhere.
#
#   check_prefix_install.sh BUILD_FOLDER
#
# As root the module is registered in /etc/pkcs11/modules, for the whole
# machine: run alone, after ctest. As a user it is registered in
# ~/.config/pkcs11/modules, here a scratch home.
set -euo pipefail
build=$(realpath "$1")
fail() { echo "prefix install test: FAILED: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ferrandel-prefix.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home FERRANDEL_DATA_DIR=$work/card ZEV_REGISTRY_FILE=$work/registry.ini
mkdir -m 700 "$HOME"
: >"$ZEV_REGISTRY_FILE"
unset FERRANDEL_DRIVER
if [ "$(id -u)" -eq 0 ]; then
  registered=/etc/pkcs11/modules/ferrandel.module
else
  registered=$HOME/.config/pkcs11/modules/ferrandel.module
fi
[ ! -e "$registered" ] || fail "$registered is there already: the test would replace and remove it"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/installed" || { cat "$work/installed"; fail "cmake --install"; }
module=$(find "$prefix" -name libferrandel-pkcs11.so)
[ -n "$module" ] || fail "no module under $prefix"
grep -qx "module: $module" "$registered" || fail "$registered does not name $module"

p11-kit list-modules >"$work/modules" 2>/dev/null || true
sed -n "\|^ferrandel: $module|,/^[^ ]/p" "$work/modules" | grep -q "token: Virtual SC" ||
  { cat "$work/modules"; fail "p11-kit does not show the card through the installed module"; }

xargs -d '\n' rm -f <"$build/install_manifest.txt"
[ ! -e "$registered" ] || fail "$registered is left after removing the manifest's files"
left=$(find "$prefix" -type f -o -type l)
[ -z "$left" ] || fail "files left under the prefix: $left"
echo "prefix install test: p11-kit finds the module under $prefix; the manifest removes every file"
