# The accessibility bus (AT-SPI) that window tests read.
#
# D-Bus starts the bus launcher on first use with the environment the session
# bus itself was started with, where HOME is the real home and
# XDG_RUNTIME_DIR may be unset: its socket then lies in the shared
# ~/.cache/at-spi, and a second test session on the same machine removes it
# under our feet. Handing the session bus our private folders first keeps the
# socket inside this session. The launcher ends with the session bus.

session_start_a11y() {
  dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_CACHE_HOME DISPLAY
  echo "[a11y] accessibility bus kept in $XDG_RUNTIME_DIR"
}

session_stop_a11y() { :; }
