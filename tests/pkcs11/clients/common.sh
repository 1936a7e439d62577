# What every client test shares: a folder of its own that is also $HOME
# (the clients write there), the card's data folder and an empty registry
# inside it, and a card with a PUK, a user PIN and, when asked, one key.
# Sourced with the module, the driver and the command-line tool as $1..$3.
set -euo pipefail

MODULE=$1
export FERRANDEL_DRIVER=$2
TOOL=$3

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ferrandel-client.XXXXXX")
cleanup_steps=()
finish() {
  local step
  for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
  rm -rf "$WORK"
}
trap finish EXIT

export HOME=$WORK
export FERRANDEL_DATA_DIR=$WORK/data
export ZEV_REGISTRY_FILE=$WORK/registry.ini
: >"$ZEV_REGISTRY_FILE"
# A client that consults p11-kit must see only this module.
export P11_KIT_NO_USER_CONFIG=1

SO_PIN=87654321
PIN=123456
P11=(pkcs11-tool --module "$MODULE")

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Runs a command that must fail, and prints its output for a check.
must_fail() {
  local output
  if output=$("$@" 2>&1); then
    fail "expected a failure: $*"
  fi
  printf '%s\n' "$output"
}

init_card() {
  "${P11[@]}" --init-token --so-pin "$SO_PIN" --label ferrandel >/dev/null
  "${P11[@]}" --init-pin --login --so-pin "$SO_PIN" --pin "$PIN" >/dev/null
}

# One RSA key by id and label; its public key in $WORK/$2.pem.
make_key() {
  local id=$1 label=$2 bits=${3:-2048}
  "${P11[@]}" --login --pin "$PIN" --keypairgen --key-type "rsa:$bits" --id "$id" --label "$label" >/dev/null
  "${P11[@]}" --read-object --type pubkey --id "$id" -o "$WORK/$label.der" >/dev/null
  openssl pkey -pubin -inform DER -in "$WORK/$label.der" -out "$WORK/$label.pem"
}

# An OpenSSL configuration in $1 that loads the pkcs11 engine over the
# module, logging in with the user PIN; $ENGINE is the engine's file.
write_engine_config() {
  cat >"$1" <<CNF
openssl_conf = openssl_init
[openssl_init]
engines = engine_section
[engine_section]
pkcs11 = pkcs11_section
[pkcs11_section]
engine_id = pkcs11
dynamic_path = $ENGINE
MODULE_PATH = $MODULE
PIN = $PIN
init = 0
CNF
}
