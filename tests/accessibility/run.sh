#!/usr/bin/env bash
# Runs the AT-SPI test on a D-Bus session of its own: the session bus starts the accessibility
# bus (at-spi-bus-launcher) on demand, and both end with the test. Meant to run under
# tests/headless.sh, so the bus launcher and the program share the test's own X server.
#   run.sh PATH/TO/tolvane
set -u
here=$(cd "$(dirname "$0")" && pwd)

# The Atspi bindings are Debian's: only Debian's interpreter sees them (PATH may lead to another).
python=/usr/bin/python3
missing=()
command -v dbus-run-session >/dev/null || missing+=("dbus-run-session (package dbus)")
command -v dbus-daemon >/dev/null || missing+=("dbus-daemon (package dbus)")
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=("at-spi-bus-launcher (package at-spi2-core)")
command -v xdotool >/dev/null || missing+=("xdotool")
# The sites' test certificate authority (../testca.sh).
command -v openssl >/dev/null || missing+=("openssl")
command -v certutil >/dev/null || missing+=("certutil (package libnss3-tools)")
"$python" -c "import gi; gi.require_version('Atspi', '2.0')" 2>/dev/null ||
  missing+=("the Atspi typelib for $python (packages python3-gi gir1.2-atspi-2.0)")
if [ ${#missing[@]} -gt 0 ]; then
  needs=$(printf '%s, ' "${missing[@]}")
  needs=${needs%, }
  # scripts/dev installs all of these, so in CI their absence is a failure, not a skip.
  if [ "${CI:-}" = true ]; then
    echo "FAIL: the AT-SPI test needs $needs, which scripts/dev installs" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
  echo "SKIP: the AT-SPI test needs $needs; 'bash scripts/dev test' installs them"
  exit 77
fi

# A bus address inherited from a desktop would send the test to the user's own screen reader.
unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session -- "$python" "$here/test_atspi.py" "$@"
