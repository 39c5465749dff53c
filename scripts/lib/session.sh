# Starts the services Quelto's tests talk to, in a private session of their
# own, and stops each of them by pid. Sourced by scripts/test.
#
#   session_start DIR   sets HOME, XDG_* and starts the keyring, speech
#                       dispatcher and Xvfb with their state under DIR
#   session_stop        stops every process session_start started
#
# Must run inside a D-Bus session (scripts/test re-runs itself under
# dbus-run-session).

SESSION_PIDS=()

session_log() { echo "[session] $*"; }

session_start() {
  local dir=$1
  mkdir -p "$dir"/{home,runtime,config,cache,speechd/modules,speechd/log}
  chmod 700 "$dir/runtime"
  export HOME="$dir/home"
  export XDG_RUNTIME_DIR="$dir/runtime"
  export XDG_CONFIG_HOME="$dir/config"
  export XDG_CACHE_HOME="$dir/cache"
  export SDL_AUDIODRIVER=dummy

  # Secret Service: a "login" keyring made and unlocked with a throw-away
  # password, kept in the foreground so its pid is ours to stop.
  if command -v gnome-keyring-daemon >/dev/null; then
    printf 'quelto-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$dir/keyring.out" 2>&1 &
    SESSION_PIDS+=($!)
    local i
    for i in $(seq 1 50); do
      if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
           --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; then
        break
      fi
      sleep 0.1
    done
    export QUELTO_REQUIRE_KEYRING=1
    session_log "keyring up"
  fi

  # speech-dispatcher with a private configuration: sound goes to libao's
  # null driver and a "recorder" module appends every spoken text to a
  # file, so tests can read back what was said.
  if command -v speech-dispatcher >/dev/null; then
    printf 'default_driver=null\n' >"$HOME/.libao"
    export QUELTO_SPOKEN_FILE="$dir/speechd/spoken.txt"
    : >"$QUELTO_SPOKEN_FILE"
    cat >"$dir/speechd/speechd.conf" <<CONF
CommunicationMethod "unix_socket"
SocketPath "$dir/speechd/speechd.sock"
AudioOutputMethod "libao"
LogLevel 3
AddModule "recorder" "sd_generic" "recorder.conf"
DefaultModule recorder
DefaultLanguage "en"
CONF
    cat >"$dir/speechd/modules/recorder.conf" <<CONF
GenericExecuteSynth "echo \'\$DATA\' >> $QUELTO_SPOKEN_FILE"
AddVoice "en" "MALE1" "default"
GenericLanguage "en" "en" "utf-8"
CONF
    speech-dispatcher -s -t 0 -C "$dir/speechd" -c unix_socket -S "$dir/speechd/speechd.sock" \
      -P "$dir/speechd/pid" -L "$dir/speechd/log" >"$dir/speechd/out.log" 2>&1 &
    SESSION_PIDS+=($!)
    export SPEECHD_ADDRESS="unix_socket:$dir/speechd/speechd.sock"
    for i in $(seq 1 50); do [ -S "$dir/speechd/speechd.sock" ] && break; sleep 0.1; done
    # The speech test fails rather than skips when this daemon should be up.
    export QUELTO_REQUIRE_SPEECH=1
    session_log "speech-dispatcher up"
  fi

  # X server for window and hotkey tests.
  if command -v Xvfb >/dev/null; then
    exec 3>"$dir/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    SESSION_PIDS+=($!)
    exec 3>&-
    for i in $(seq 1 50); do [ -s "$dir/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$dir/display")"
    session_log "Xvfb on $DISPLAY"
  fi
}

session_stop() {
  local pid
  for pid in "${SESSION_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${SESSION_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  SESSION_PIDS=()
}
