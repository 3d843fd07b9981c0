#!/bin/sh
# Runs a command as in a desktop session of its own: an X server of its own (a passkey ceremony
# needs the focus, which tests running at the same time on one display would take from each
# other), a session bus, and a login keyring that exists and is unlocked, as after the user
# logged in. All of them end with the command.
#
# The session's home, data and runtime folders are a folder of its own under TMPDIR. The keyring
# daemon keeps its keyrings in the home it is started with and finds a daemon already running
# through the runtime folder: with the user's own folders it would unlock the user's login
# keyring with the test's password, or make one, and the tests' items would pile up in it. The
# folder goes when the command ends; one that a killed run left behind goes at the next start.
set -u
base=${TMPDIR:-/tmp}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/keyring_daemon.sh"

# pam_wrapper copies its services to a folder /tmp/pam.X of each process that loads it (it takes
# no other place) and removes it when that process ends normally. Those of this user's processes
# that were killed are removed here, as pam_wrapper itself does when it meets one.
remove_stale_pam_folders() {
  for folder in /tmp/pam.?; do
    [ -d "$folder" ] && [ -O "$folder" ] && [ -f "$folder/pid" ] || continue
    # The pid file has no line break at its end.
    owner=
    { read -r owner < "$folder/pid"; } 2>/dev/null
    case $owner in '' | *[!0-9]*) continue ;; esac
    process_runs "$owner" || rm -rf -- "$folder"
  done
}

for old in "$base"/trov-session-*; do
  pid=${old##*-}
  case $pid in '' | *[!0-9]*) continue ;; esac
  if [ -d "$old" ] && [ -O "$old" ] && ! process_runs "$pid"; then rm -rf -- "$old"; fi
done
remove_stale_pam_folders

session=$base/trov-session-$$
rm -rf -- "$session"
mkdir -m 700 "$session" || exit 1
trap 'wait_for_keyring_daemon "$session/runtime/keyring.pid"; rm -rf -- "$session"; remove_stale_pam_folders' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
live_in "$session" || exit 1

xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- sh -c '
  . "$1"
  shift
  start_keyring_daemon engine-test-login "$XDG_RUNTIME_DIR/keyring.pid" || exit 1
  exec "$@"' with_keyring "$here/keyring_daemon.sh" "$@"
status=$?
exit $status
