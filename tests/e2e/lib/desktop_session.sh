#!/usr/bin/env bash
# Runs inside `xvfb-run -a dbus-run-session`: an X display and a session bus
# of the test's own. Optionally unlocks a Secret Service (gnome-keyring) on
# that bus with the password in QUORILO_E2E_KEYRING_PASSWORD, runs the
# notification-daemon stand-in (which records every desktop notice as a JSON
# line), writes where the display and the bus are for second launches, then
# becomes the WebDriver service that starts the program.
#   desktop_session.sh ENV_FILE DRIVER_PORT NOTICES_FILE NOTIFICATION_STAND_IN
set -euo pipefail
env_file=$1
driver_port=$2
notices_file=$3
stand_in=$4

if [ -n "${QUORILO_E2E_KEYRING_PASSWORD:-}" ]; then
  # An empty password creates no collection; any other one does.
  echo -n "$QUORILO_E2E_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
fi
# It prints "ready" once it owns the daemon's name on the bus.
coproc notices { exec "$stand_in" "$notices_file"; }
read -r -u "${notices[0]}" ready
[ "$ready" = ready ]
printf 'DISPLAY=%s\nXAUTHORITY=%s\nDBUS_SESSION_BUS_ADDRESS=%s\nDRIVER_PID=%s\n' \
  "$DISPLAY" "${XAUTHORITY:-}" "$DBUS_SESSION_BUS_ADDRESS" "$$" >"$env_file.tmp"
mv "$env_file.tmp" "$env_file"
exec WebKitWebDriver --host=127.0.0.1 --port="$driver_port"
