#!/usr/bin/env bash
# The README's command blocks run as written, in order, in one shell, as a
# reader runs them (root or not): in a scratch folder that is also $HOME, with the tool
# of the build on the PATH, `M` the build's module and an agent of the
# test's own. expect answers each prompt as the reader would, the PUK where
# a PUK or SO PIN is asked, else the PIN. Then what the blocks made is
# checked: both cards, the agent's keys, the engine's signature.
#
#   check_readme.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source=$(realpath "$1") build=$(realpath "$2")
fail() { echo "README test: FAILED: $*" >&2; exit 1; }

# The README registers the build's module with p11-kit for root in
# /etc/pkcs11/modules, for the whole machine: as root, run alone, after ctest.
registered=""
if [ "$(id -u)" -eq 0 ]; then
  registered=/etc/pkcs11/modules/ferrandel.module
  [ ! -e "$registered" ] || fail "$registered is there already: the README would replace it"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/ferrandel-readme.XXXXXX")
agent_pid=""
cleanup() {
  [ -z "$agent_pid" ] || kill "$agent_pid" 2>/dev/null || true
  [ -z "$registered" ] || rm -f "$registered"
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
export HOME=$work PATH=$build/tools:$PATH M=$build/pkcs11/libferrandel-pkcs11.so
export ZEV_REGISTRY_FILE=$work/registry.ini
: >"$ZEV_REGISTRY_FILE"
unset FERRANDEL_DRIVER FERRANDEL_DATA_DIR P11_KIT_NO_USER_CONFIG
PIN=$(openssl rand -hex 4) PUK=$(openssl rand -hex 8)
export PIN PUK
# The agent of a session whose profile names the card's folder, as the
# README asks of a card outside /var/lib/ferrandel.
eval "$(FERRANDEL_DATA_DIR=$HOME/card ssh-agent -s -a "$work/agent.sock" -P "$build/pkcs11/*" -t 600)" >/dev/null
agent_pid=$SSH_AGENT_PID

{
  echo "set -euo pipefail"
  "$source/tests/readme/readme_blocks.sh" "$source/README.md" "first session" "build tree module" \
    "PKCS#11 first use" "each client"
  # What the blocks left, checked in the reader's shell: the first card keeps
  # its key, the second card is a card of its own.
  echo 'ferrandel list | grep -q "$key" || { echo "the first card lost its key"; exit 1; }'
  echo 'test -f ~/second-card/"Virtual Smart Card Reader.bin" || { echo "no second card"; exit 1; }'
} >"$work/readme.sh"

cat >"$work/answer.exp" <<'EOF_EXPECT'
# A program may show its prompt before it turns echo off and drops what
# was typed ahead, as a person never types that fast: answers wait a moment.
set timeout 120
log_user 1
spawn bash [lindex $argv 0]
expect {
  -re {(SO PIN|PUK)[^\r\n]*: *$} { sleep 0.3; send -- "$env(PUK)\r"; exp_continue }
  -re {(PIN|passphrase)[^\r\n]*: *$} { sleep 0.3; send -- "$env(PIN)\r"; exp_continue }
  timeout { puts "\nREADME test: no output for 120 s"; exit 1 }
  eof
}
exit [lindex [wait] 3]
EOF_EXPECT
expect -f "$work/answer.exp" "$work/readme.sh" >"$work/session.log" 2>&1 ||
  { cat "$work/session.log"; fail "a README command failed (its session is above)"; }

export FERRANDEL_DATA_DIR=$HOME/card  # as the first session set it
[ "$(ssh-add -l | grep -c RSA)" -ge 2 ] || { ssh-add -l; fail "the agent does not hold the card's keys"; }
pkcs11-tool --module "$M" --read-object --type pubkey --label mykey -o mykey.der >/dev/null 2>&1 ||
  fail "no key mykey on the card"
openssl dgst -sha256 -verify <(openssl pkey -pubin -inform DER -in mykey.der) -signature notes.sig notes.txt >/dev/null ||
  fail "the engine's signature does not verify with mykey"
echo "README test: every marked block ran as written"
