# Shell functions for a keyring daemon of a session of the tests' own, sourced by with_keyring.sh
# and keyring_isolation.sh. The daemon keeps its keyrings under the HOME and XDG data folder it is
# started with and its control socket in the runtime folder: the caller points all three at
# folders of its own first (live_in).

# live_in FOLDER: makes FOLDER/home (with its data, config and cache folders) and FOLDER/runtime,
# which only the user can enter, and points HOME, the XDG folders and the runtime folder there.
live_in() {
  mkdir -p "$1/home/.local/share" "$1/home/.config" "$1/home/.cache" "$1/runtime" || return 1
  chmod 700 "$1/runtime"
  HOME=$1/home
  XDG_DATA_HOME=$HOME/.local/share
  XDG_CONFIG_HOME=$HOME/.config
  XDG_CACHE_HOME=$HOME/.cache
  XDG_RUNTIME_DIR=$1/runtime
  export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
}

# Whether the process of this id runs: a zombie has ended and only waits to be collected.
process_runs() {
  stat=
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null
  state=${stat##*") "}
  state=${state%% *}
  [ -n "$stat" ] && [ "$state" != Z ]
}

# start_keyring_daemon PASSWORD PIDFILE: starts gnome-keyring-daemon on the session bus with its
# login keyring unlocked by PASSWORD (made when there is none), waits until it answers with that
# keyring unlocked, and writes the daemon's process id to PIDFILE.
start_keyring_daemon() {
  printf "%s" "$1" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  tries=0
  while [ $tries -lt 200 ]; do
    # Asking the bus for the owner starts nothing; asking the service name before it is owned
    # would have the bus start another daemon.
    owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null) || owner=
    if [ -n "$owner" ]; then
      locked=$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets/collection/login \
        --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked 2>/dev/null) || locked=
      if [ "$locked" = "(<false>,)" ]; then
        pid=${owner#*uint32 }
        printf "%s\n" "${pid%%,*}" > "$2"
        return 0
      fi
    fi
    tries=$((tries + 1))
    sleep 0.05
  done
  echo "the keyring daemon did not start with its login keyring unlocked" >&2
  return 1
}

# wait_for_keyring_daemon PIDFILE: waits, at most ten seconds, until the daemon has ended, which it
# does once its session bus is gone; it may write to its keyrings until then.
wait_for_keyring_daemon() {
  { read -r pid < "$1"; } 2>/dev/null || return 0
  tries=0
  while process_runs "$pid" && [ $tries -lt 200 ]; do
    tries=$((tries + 1))
    sleep 0.05
  done
}
