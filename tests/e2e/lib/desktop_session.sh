#!/usr/bin/env bash
# Runs inside `xvfb-run -a dbus-run-session`: an X display and a session bus
# of the test's own. Optionally unlocks a Secret Service (gnome-keyring) on
# that bus, records every desktop notice sent on it (no notification server
# runs: the calls are what the test reads), writes where the display and the
# bus are for second launches, then becomes the WebDriver service that
# starts the program.
#   desktop_session.sh ENV_FILE DRIVER_PORT NOTICES_FILE
set -euo pipefail
env_file=$1
driver_port=$2
notices_file=$3

if [ "${QUORILO_E2E_KEYRING:-0}" = 1 ]; then
  # An empty password creates no collection; any other one does.
  echo -n e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
fi
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  >"$notices_file" 2>/dev/null &
printf 'DISPLAY=%s\nXAUTHORITY=%s\nDBUS_SESSION_BUS_ADDRESS=%s\nDRIVER_PID=%s\n' \
  "$DISPLAY" "${XAUTHORITY:-}" "$DBUS_SESSION_BUS_ADDRESS" "$$" >"$env_file.tmp"
mv "$env_file.tmp" "$env_file"
exec WebKitWebDriver --host=127.0.0.1 --port="$driver_port"
