#!/bin/sh
# Runs a passkey engine test beside a user's own session: a home whose login keyring has another
# password than the tests' one, and that user's keyring daemon running with it, found through the
# user's runtime folder. The test must pass, and the user's home must be as it was: the same
# files with the same contents, the login keyring among them.
#
# Usage: keyring_isolation.sh <with_keyring.sh> <test command>...
set -eu
base=${TMPDIR:-/tmp}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/keyring_daemon.sh"
user=$(mktemp -d "$base/trov-user.XXXXXX")
trap 'wait_for_keyring_daemon "$user/runtime/keyring.pid"; rm -rf -- "$user"' EXIT
live_in "$user"

dbus-run-session -- sh -c '
  set -eu
  . "$1"
  shift
  start_keyring_daemon the-users-own-password "$XDG_RUNTIME_DIR/keyring.pid"
  [ -f "$XDG_DATA_HOME/keyrings/login.keyring" ] || { echo "the user'\''s login keyring was not made"; exit 1; }
  snapshot() { (cd "$HOME" && find . -type f -exec sha256sum {} + | sort -k 2); }
  before=$(snapshot)
  status=0
  "$@" || status=$?
  after=$(snapshot)
  if [ "$before" != "$after" ]; then
    echo "the test changed the user'\''s home:"
    printf "%s\n" "$before" > "$XDG_RUNTIME_DIR/before"
    printf "%s\n" "$after" > "$XDG_RUNTIME_DIR/after"
    diff "$XDG_RUNTIME_DIR/before" "$XDG_RUNTIME_DIR/after" || true
    exit 1
  fi
  [ "$status" -eq 0 ] || { echo "the test failed beside the user'\''s keyring (status $status)"; exit 1; }
  echo "the test passed and the user'\''s home, login keyring included, is unchanged"' keyring_isolation "$here/keyring_daemon.sh" "$@"
