#!/bin/sh
# Runs a command as in a desktop session of its own: an X server of its own (a passkey ceremony
# needs the focus, which tests running at the same time on one display would take from each
# other), a session bus, and a login keyring that exists and is unlocked, as after the user
# logged in. All of them end with the command.
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- sh -c '
  printf "%s" "engine-test-login" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' with_keyring "$@"
