#!/bin/sh
# Runs the command with an X server of its own. Xvfb picks a free display itself (-displayfd), so
# tests started in parallel never race for one; the cookie file admits only this command. Without
# -noreset the server would restart whenever its last client leaves, refusing the next one meanwhile.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/tavlik-xvfb-XXXXXX") || exit 1
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# One MIT-MAGIC-COOKIE-1 entry that matches any display (family 0xFFFF, no address, no number).
{ printf '\377\377\000\000\000\000\000\022MIT-MAGIC-COOKIE-1\000\020'; head -c 16 /dev/urandom; } >"$dir/auth"
Xvfb -displayfd 3 -auth "$dir/auth" -nolisten tcp -noreset -screen 0 1024x768x24 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.02
done
DISPLAY=:$(cat "$dir/display") XAUTHORITY="$dir/auth" "$@"
