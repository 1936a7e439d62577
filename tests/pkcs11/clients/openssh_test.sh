#!/usr/bin/env bash
# OpenSSH against the module: ssh-keygen -D reads the card's keys (one
# made through the module, one made by the command-line tool, which has no
# record of the module), and an agent that the test starts holds the card's keys
# through ssh-add -s and signs with them.
source "$(dirname "$0")/common.sh"

init_card
make_key 01 sshkey
printf '%s\n' "$PIN" | "$TOOL" --pin-stdin keygen --bits 2048 >"$WORK/tool-id"
tool_id=$(tr -d '\n' <"$WORK/tool-id")

ssh-keygen -D "$MODULE" >"$WORK/listed"
[ "$(wc -l <"$WORK/listed")" -eq 2 ] || { cat "$WORK/listed"; fail "ssh-keygen -D does not list both keys"; }
expected=$(ssh-keygen -i -m PKCS8 -f "$WORK/sshkey.pem" | cut -d' ' -f1,2)
grep -q "^$expected sshkey$" "$WORK/listed" || fail "the module's key is not listed by its label"
grep -q " $tool_id\$" "$WORK/listed" || fail "the tool's key is not listed by its id"

# An agent of the test's own, allowed to load the module from its folder.
agent_socket=$WORK/agent.sock
agent=ssh-agent
if [ -n "${LD_PRELOAD:-}" ]; then
  # ssh-agent is set-group-id, so the loader drops LD_PRELOAD for it and its
  # helper; a copy without that bit keeps it.
  cp "$(command -v ssh-agent)" "$WORK/ssh-agent"
  agent=$WORK/ssh-agent
fi
eval "$("$agent" -s -a "$agent_socket" -P "$(dirname "$MODULE")/*" -t 600)" >/dev/null
cleanup_steps+=("kill $SSH_AGENT_PID")
cat >"$WORK/askpass" <<ASK
#!/bin/sh
echo $PIN
ASK
chmod +x "$WORK/askpass"
SSH_ASKPASS=$WORK/askpass SSH_ASKPASS_REQUIRE=force DISPLAY=none ssh-add -s "$MODULE" </dev/null >/dev/null 2>&1 ||
  fail "ssh-add -s"
held=$(ssh-add -L 2>&1) || true
grep -q "^$expected " <<<"$held" || fail "the agent does not hold the card's key: $held"

# A signature made by the agent with the card's key, and its check.
grep "^$expected" "$WORK/listed" >"$WORK/sshkey.pub"
printf 'signed through the agent\n' >"$WORK/message"
ssh-keygen -Y sign -f "$WORK/sshkey.pub" -n file "$WORK/message" >/dev/null 2>&1 || fail "ssh-keygen -Y sign"
printf 'card@ferrandel %s\n' "$expected" >"$WORK/allowed"
ssh-keygen -Y verify -f "$WORK/allowed" -I card@ferrandel -n file -s "$WORK/message.sig" <"$WORK/message" |
  grep -q "Good" || fail "the agent's signature does not verify"
ssh-add -e "$MODULE" >/dev/null 2>&1 || fail "ssh-add -e"
echo "OpenSSH: all checks passed"
