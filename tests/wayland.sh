#!/usr/bin/env bash
# Runs one test as a native Wayland client: a headless weston of its own (desktop shell, CPU
# renderer) on a private runtime folder, and no X server in reach, so nothing falls back to X11.
#   wayland.sh PROGRAM [ARGS...]
set -u
if ! command -v weston >/dev/null; then
  # scripts/dev installs weston, so in CI its absence is a failure, not a skip.
  if [ "${CI:-}" = true ]; then
    echo "FAIL: the Wayland test needs weston, which scripts/dev installs" >&2
    exit 1
  fi
  echo "SKIP: the Wayland test needs weston; 'bash scripts/dev test' installs it"
  exit 77
fi
work=$(mktemp -d)
weston=''
trap '[ -n "$weston" ] && { kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null; }; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# Weston 10 (Debian 12) names its backend by file and renders with --use-pixman; 11 and later
# take the backend's name and --renderer.
help=$(weston --help 2>&1)
if grep -q 'headless-backend\.so' <<<"$help"; then backend=headless-backend.so; else backend=headless; fi
if grep -q -- '--renderer' <<<"$help"; then renderer=--renderer=pixman; else renderer=--use-pixman; fi
size=${TOLVANE_SCREEN:-1280x1024x24}
size=${size%x*}
weston --backend="$backend" "$renderer" --width="${size%x*}" --height="${size#*x}" \
  --socket=tolvane --no-config --idle-time=0 >"$work/weston.log" 2>&1 &
weston=$!
for _ in $(seq 200); do
  [ -S "$XDG_RUNTIME_DIR/tolvane" ] && break
  kill -0 "$weston" 2>/dev/null || { cat "$work/weston.log" >&2; exit 1; }
  sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/tolvane" ] || { cat "$work/weston.log" >&2; echo "weston did not start" >&2; exit 1; }
unset DISPLAY
export WAYLAND_DISPLAY=tolvane QT_QPA_PLATFORM=wayland
# A headless weston has no seat, and Qt 6.4's Wayland text input asks the missing seat for its
# input method on the first click or key (a crash). A desktop always has a seat; here the program
# goes without an input method and gets its keys straight from the test.
export QT_IM_MODULE=none
"$@"
code=$?
[ $code -eq 0 ] || { echo "--- weston's log ---" >&2; tail -n 30 "$work/weston.log" >&2; }
exit $code
