#!/usr/bin/env bash
# Runs one test on an X server of its own, so that GUI tests can run side by side without
# taking each other's keyboard focus. Without Xvfb it runs the test on the display it has.
set -u
if ! command -v Xvfb >/dev/null; then
  exec "$@"
fi
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# -displayfd picks a free display and tells us which, with no race between parallel tests.
# -noreset: by default the server starts over whenever its last client leaves, and a client
# connecting meanwhile (the program, right after the accessibility bus let go) is refused.
Xvfb -displayfd 3 -screen 0 "${TOLVANE_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime" && export XDG_RUNTIME_DIR="$work/runtime"
"$@"
